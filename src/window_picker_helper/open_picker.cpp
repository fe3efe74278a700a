/*
 * Brings the main window to the front and has the dashboard show its picker, or returns the text
 * of the step that failed. A caller on the UI thread runs the steps directly; one elsewhere posts
 * them there and blocks for the result. The entry point without a result turns a failure into
 * console output and the shortcut's stored error.
 */
#include "window_picker_helper/open_picker.h"

#include <chrono>
#include <future>
#include <memory>

#include "framework/events.h"
#include "framework/state.h"
#include "framework/windows.h"
#include "port/event_loop.h"
#include "port/foreground.h"

namespace window_picker {
namespace {

constexpr const char* kMainWindowLabel = "main";
constexpr auto kUiAnswerLimit = std::chrono::seconds(10);

// Tells the dashboard to show its picker.
base::Result<void> emit_windows_picker(const framework::App& app) { return framework::emit(app, kPickerEvent, nullptr); }

// The event goes out last, so a failure in an earlier step leaves the dashboard untold. The
// foreground is checked separately from the focus call's own result, and a check that itself fails
// counts as not in front.
base::Result<void> forward_on_ui(const framework::App& app) {
  auto window = framework::find_window(app, kMainWindowLabel);
  if (!window) return base::fail(std::string(kMainWindowUnavailable));
  if (auto shown = framework::show(*window); !shown) return shown;
  if (auto restored = framework::unminimize(*window); !restored) return restored;
  if (auto focused = framework::focus(*window); !focused) return focused;
  auto native = framework::native_handle(*window);
  if (!native) return base::fail(native.error());
  auto in_front = port::window_in_foreground(*native);
  if (!in_front || !*in_front) return base::fail(std::string(kNotBroughtForward));
  return emit_windows_picker(app);
}

}  // namespace

base::Result<void> bring_main_window_forward(const framework::App& app) {
  // Posting from the UI thread and then waiting would block the very loop that has to run the
  // steps.
  if (port::on_ui_thread()) return forward_on_ui(app);
  // Shared with the posted steps, because they may still run after the wait has given up and then
  // need a live promise to set.
  auto outcome = std::make_shared<std::promise<base::Result<void>>>();
  auto answered = outcome->get_future();
  auto posted = framework::run_on_main_thread(app, [app, outcome] { outcome->set_value(forward_on_ui(app)); });
  // Without a running loop there is no window to bring forward; a loop that ends before
  // it runs the steps drops them, so the wait is bounded.
  if (!posted) return base::fail(std::string(kMainWindowUnavailable));
  if (answered.wait_for(kUiAnswerLimit) != std::future_status::ready) {
    return base::fail(std::string(kMainWindowUnavailable));
  }
  try {
    return answered.get();
  } catch (const std::future_error&) {
    return base::fail(std::string(kMainWindowUnavailable));
  }
}

void open_window_picker(const framework::App& app, const std::function<void(std::string_view)>& print_error) {
  auto forward = bring_main_window_forward(app);
  if (forward) return;
  if (print_error) print_error("[window-picker] " + forward.error() + "\n");
  if (auto shortcut = framework::state<WindowPickerShortcut>(app)) set_shortcut_error(*shortcut->status, forward.error());
}

}  // namespace window_picker
