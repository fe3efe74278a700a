#include "main/events.h"

#include "framework/events.h"
#include "framework/windows.h"

namespace shell {

void show_main_window(const framework::App& app) {
  auto window = framework::find_window(app, kMainWindowLabel);
  if (!window) return;
  (void)framework::unminimize(*window);
  (void)framework::show(*window);
  (void)framework::focus(*window);
}

void show_main_window_on_arrival(const framework::App& app) {
  auto window = framework::find_window(app, kMainWindowLabel);
  if (!window) return;
  (void)framework::show(*window);
  (void)framework::unminimize(*window);
  (void)framework::focus(*window);
}

base::Result<void> emit_view_switch(const framework::App& app, std::string_view view) {
  return framework::emit(app, kViewSwitchEvent, base::Json(std::string(view)));
}

}  // namespace shell
