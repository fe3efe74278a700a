#include "main/window_picker_shortcut.h"

namespace shell {

base::Json shortcut_status_json(WindowPickerShortcut& shortcut) {
  ShortcutStatus copy;
  {
    auto status = shortcut.status->lock();
    if (status.poisoned()) {
      copy.error = std::string(kShortcutStateUnavailable);
    } else {
      copy = *status;
    }
  }
  return base::Json{{"supported", copy.supported},
                    {"registered", copy.registered},
                    {"shortcut", copy.shortcut},
                    {"error", copy.error}};
}

}  // namespace shell
