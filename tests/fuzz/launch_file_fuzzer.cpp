// The export's single-pass copy of a launch file against the general reading: the same
// records, the same malformed count, the same copy text.
#include "diagnostics/export_manifest.h"
#include "diagnostics/launch_copy.h"
#include "diagnostics/launch_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::write_scratch(fuzz_support::text_of(data, size));
  auto general = diagnostics::read_launch_file(fuzz_support::scratch_file());
  auto copy = diagnostics::read_launch_copy(fuzz_support::scratch_file());
  fuzz_support::expect(general.has_value() == copy.has_value(), "both read the file or neither");
  if (!general) return 0;
  fuzz_support::expect(copy->summary.records == general->records.size(), "record count");
  fuzz_support::expect(copy->summary.malformed_lines == general->malformed_lines, "malformed count");
  fuzz_support::expect(copy->text == diagnostics::launch_copy_text(*general), "copy text");
  return 0;
}
