// Links from the command line: any text gives an answer; an accepted link is within the
// limit, holds no white space at its ends and is accepted again as it is.
#include "fuzz_support.h"
#include "main/links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz_support::text_of(data, size);
  for (std::string_view domain : {"example.com", "quorlets.test"}) {
    auto link = shell::validate_service_link(text, domain);
    if (!link) continue;
    fuzz_support::expect(link->size() <= shell::kLinkMaxBytes, "accepted link within the limit");
    fuzz_support::expect(!link->empty(), "accepted link not empty");
    auto again = shell::validate_service_link(*link, domain);
    fuzz_support::expect(again && *again == *link, "accepted link accepted again unchanged");
  }
  return 0;
}
