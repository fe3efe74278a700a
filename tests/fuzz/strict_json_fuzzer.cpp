// The JSON readers: never crash; what the strict reader accepts the lenient reader accepts
// with the same value, and its compact form reads back to the same value; what the quick
// reader takes, the full reader takes with the same value and number types.
#include "base/json.h"
#include "fuzz_support.h"
#include "support/json_trees.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz_support::text_of(data, size);
  if (auto quick = base::read_json_quickly(text)) {
    base::Json full = base::Json::parse(text.begin(), text.end(), nullptr, false);
    fuzz_support::expect(!full.is_discarded(), "the full reader accepts what the quick reader takes");
    fuzz_support::expect(testing_support::same_json_tree(*quick, full), "both read the same value");
  }
  auto strict = base::parse_json_strict(text);
  if (!strict) return 0;
  auto lenient = base::parse_json(text);
  fuzz_support::expect(lenient.ok(), "strict accepts only what the lenient reader accepts");
  fuzz_support::expect(*lenient == *strict, "both readers give the same value");
  auto again = base::parse_json_strict(base::to_compact(*strict));
  fuzz_support::expect(again.ok() && *again == *strict, "compact form reads back");
  return 0;
}
