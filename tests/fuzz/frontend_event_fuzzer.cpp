// The front-end intake on any page event: one record at most, never a crash, and the
// record's line reads back (free text never reaches it).
#include <fcntl.h>

#include "base/json.h"
#include "diagnostics/frontend_event.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/store.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = base::parse_json(fuzz_support::text_of(data, size));
  if (!value) return 0;
  (void)diagnostics::read_frontend_event(*value);
  fuzz_support::write_scratch("");
  {
    diagnostics::DiagnosticsStore store;  // closes the file when it goes
    store.launch_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    store.writer.file = ::open(fuzz_support::scratch_file().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    store.writer.available = store.writer.file >= 0;
    (void)diagnostics::record_frontend_event(store, *value);
  }
  auto written = diagnostics::read_launch_file(fuzz_support::scratch_file());
  fuzz_support::expect(written && written->malformed_lines == 0 && written->records.size() <= 1,
                       "at most one record, read back whole");
  return 0;
}
