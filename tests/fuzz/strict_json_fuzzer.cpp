// The strict JSON reader: never crashes; what it accepts the lenient reader accepts with
// the same value, and its compact form reads back to the same value.
#include "base/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz_support::text_of(data, size);
  auto strict = base::parse_json_strict(text);
  if (!strict) return 0;
  auto lenient = base::parse_json(text);
  fuzz_support::expect(lenient.ok(), "strict accepts only what the lenient reader accepts");
  fuzz_support::expect(*lenient == *strict, "both readers give the same value");
  auto again = base::parse_json_strict(base::to_compact(*strict));
  fuzz_support::expect(again.ok() && *again == *strict, "compact form reads back");
  return 0;
}
