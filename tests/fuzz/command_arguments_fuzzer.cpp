// A page's request as it arrives over the bridge, then decoded against every command's
// declared arguments: never a crash, and every refusal is a text.
#include <vector>

#include "framework/invoke.h"
#include "framework/page_bridge.h"
#include "fuzz_support.h"
#include "main/command_call.h"
#include "main/command_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz_support::text_of(data, size);
  (void)framework::wire_request_id(text);
  auto request = framework::parse_wire_request(text);
  if (!request) {
    fuzz_support::expect(!request.error().empty(), "a refused request says why");
    return 0;
  }
  for (const auto& spec : shell::command_table()) {
    // Only the arguments: the states and the calling window need a running application.
    std::vector<shell::Declaration> arguments;
    for (const auto& declaration : spec.declares)
      if (declaration.kind == shell::Declaration::Kind::argument) arguments.push_back(declaration);
    framework::Invoke call;
    call.key = std::string(spec.name);
    call.command = std::string(spec.name);
    call.payload = request->payload;
    auto decoded = shell::decode_call(call, arguments);
    if (!decoded) fuzz_support::expect(!decoded.error().empty(), "a refused call says why");
  }
  return 0;
}
