#include "main/window_picker_shortcut.h"

namespace shell {

base::OrderedJson shortcut_status_json(WindowPickerShortcut& shortcut) {
  ShortcutStatus copy;
  {
    auto status = shortcut.status->lock();
    if (status.poisoned()) {
      copy.error = std::string(kShortcutStateUnavailable);
    } else {
      copy = *status;
    }
  }
  base::OrderedJson status = base::OrderedJson::object();
  status["supported"] = copy.supported;
  status["registered"] = copy.registered;
  status["shortcut"] = copy.shortcut;
  status["error"] = copy.error;
  return status;
}

}  // namespace shell
