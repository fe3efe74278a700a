#include "main/window_picker_shortcut.h"

#include "main/shell_options.h"

namespace shell {

namespace {

// What a press runs on the UI thread.
void on_picker_hotkey(const framework::App& app) { open_window_picker(app); }

}  // namespace

void start_window_picker_shortcut(const framework::App& app, WindowPickerShortcut& shortcut) {
  window_picker::start_window_picker_shortcut(app, shortcut, [app] { on_picker_hotkey(app); });
}

void open_window_picker(const framework::App& app) {
  auto options = shell_options(app);
  window_picker::open_window_picker(app, options->runtime.print_error);
}

}  // namespace shell
