// Time stamps read from records: a stamp that parses is written in the canonical form,
// which parses to the same time. (A second of 60 on the last day of 9999 rolls over into a
// five-digit year, which the written form shows and the reading, four digits only, does not.)
#include "diagnostics/time_forms.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = diagnostics::parse_timestamp(fuzz_support::text_of(data, size));
  if (!parsed) return 0;
  auto text = diagnostics::format_timestamp(*parsed);
  if (text.size() != 24) return 0;
  auto again = diagnostics::parse_timestamp(text);
  fuzz_support::expect(again && *again == *parsed, "canonical form parses to the same time");
  (void)diagnostics::format_file_timestamp(*parsed);
  return 0;
}
