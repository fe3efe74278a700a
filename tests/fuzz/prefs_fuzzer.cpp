// The preferences file and the page's patch of them: any bytes give a value; what a patch
// decodes to is written and read back unchanged.
#include "base/json.h"
#include "fuzz_support.h"
#include "main/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz_support::text_of(data, size);
  shell::Prefs read = shell::parse_prefs(text);
  fuzz_support::expect(shell::parse_prefs(shell::prefs_file_text(read)) == read, "file text reads back");
  if (auto value = base::parse_json_strict(text)) {
    if (auto patch = shell::decode_prefs_patch(*value)) {
      shell::Prefs merged{patch->close_to_tray.value_or(true), patch->notifications.value_or(true)};
      fuzz_support::expect(shell::parse_prefs(shell::prefs_file_text(merged)) == merged, "patched prefs read back");
    }
  }
  return 0;
}
