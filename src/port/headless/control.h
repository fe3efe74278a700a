#pragma once
// The in-process port's controls for tests: what the program did to the "desktop" is
// recorded, what the desktop answers is scripted, and what a user or a page would do is
// fired from the test.
//
// Threads: every function may be called from any thread. Functions that act as the
// desktop (fire_*, send_ipc, request_scheme ...) queue their work on the event loop, as
// real desktop events arrive, and return at once; wait_for and wait_until_idle let the
// test wait, bounded, until the loop has handled them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/clipboard.h"
#include "port/consent.h"
#include "port/credentials.h"
#include "port/event_loop.h"
#include "port/native_faults.h"
#include "port/session_end.h"
#include "port/toast.h"
#include "port/tray.h"
#include "port/uri_scheme.h"
#include "port/webview_hooks.h"
#include "port/window.h"

namespace port::headless {

// What the desktop answers. An operation named in `failures` fails with its text; the
// names are the port functions' own ("create_window", "show_window", "create_tray",
// "set_tray_tooltip", "register_uri_scheme", "run_on_main_thread", "open_url",
// "reveal_in_folder", "register_link_scheme", "install_session_end_hook",
// "set_permission_handler", "set_process_failure_handler", "executable_path",
// "current_directory", "write_clipboard_text", "show_save_dialog",
// "register_file_association" ...).
struct Script {
  std::map<std::string, std::string> failures;
  LocalOriginStyle origin_style = LocalOriginStyle::scheme_localhost;
  std::optional<std::string> clipboard;
  std::filesystem::path executable = "/opt/orvantide/orvantide-desktop";
  std::filesystem::path current_directory = "/home/user";
  bool browser_exit_supported = false;
  bool tray_host_present = true;  // what tray_host_present answers
  std::uintptr_t previous_fault_filter = 0;
  // The answer of window_in_foreground; none: a window is in front when it is visible,
  // not minimised and focused.
  std::optional<bool> foreground;
  // What the desktop says about its screens and the pointer (physical pixels).
  std::vector<Monitor> monitors{Monitor{"headless-0", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1, true}};
  PixelPoint cursor{10, 20};
  Theme theme = Theme::light;
  // What the user picks in the save dialog; none: the user cancels.
  std::optional<std::filesystem::path> save_dialog_choice;
  // A click on a toast's body opens its launch URI without the program (the system
  // toast platform's way); false hands it to the toast's activation like a button's.
  bool desktop_opens_toast_launch = true;
  // The credential store's answer to "read_credential", "write_credential" or
  // "delete_credential": the error it fails with.
  std::map<std::string, CredentialError> credential_errors;
  // The verifier's availability value; none: it can't be asked.
  std::optional<std::int32_t> consent_availability = 0;
  ConsentVerification consent_verification = {ConsentVerification::Outcome::answered, 0};
};

// Forgets every recorded effect, window and tray, and puts `script` in place. Call it
// before a test's application is built, while no loop runs.
void reset(Script script = {});
// Changes the script while the test runs.
void update_script(const std::function<void(Script&)>& change);

// Every effect in order, one line each ("create_window 1 main", "show_window 1",
// "set_tray_tooltip 1 Orvantide", "open_url https://...", "end_process 0" ...).
std::vector<std::string> effects();

struct WindowRecord {
  WindowId id = 0;
  NativeWindowOptions window;
  NativeWebviewOptions webview;
  std::string url;  // the top document's URL
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool destroyed = false;
  std::vector<std::string> evaluated_scripts;
  std::vector<std::string> page_messages;  // texts sent with post_page_message
  std::vector<std::string> replies;        // IPC reply texts, in the order they came
  bool has_permission_handler = false;
  bool has_process_failure_handler = false;
  bool has_browser_exit_handler = false;
  bool maximized = false;  // toggled; starts as the options say
  bool devtools_open = false;
  std::vector<MenuEntry> menu_bar;
  std::vector<std::vector<MenuEntry>> popups;  // every menu popped up, in order
};

std::vector<WindowRecord> windows();
std::optional<WindowRecord> window(WindowId id);
// The first window created with this title (tests find windows this way).
std::optional<WindowRecord> window_titled(const std::string& title);

struct TrayRecord {
  TrayId id = 0;
  TrayOptions options;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;  // with their current texts
  bool removed = false;
  std::optional<Image> icon;
  std::string title;
  bool visible = true;
  bool show_menu_on_left_click = true;
  std::string icon_folder;
};

std::vector<TrayRecord> trays();

// The toasts shown, in order.
std::vector<Toast> toasts();
// The user activates toast `index` (in the order shown); the desktop hands `arguments`
// to its activation, on the calling thread. False when there is no such toast.
bool activate_toast(std::size_t index, const std::string& arguments);

// The credential store's contents: what an entry holds (none: no entry), and a blob
// put there as another program might have left it.
std::optional<std::string> stored_credential(const std::string& service, const std::string& user);
void plant_credential(const std::string& service, const std::string& user, std::string blob);

// --- the user and the pages ---

// A page of `window` sends `body`. `top_document_url` replaces the window's current URL
// for this message (a page that navigated); `is_top_frame` false fakes a framed page.
void send_ipc(WindowId window, std::string body, std::optional<std::string> top_document_url = {},
              bool is_top_frame = true);
// The page navigates itself: from now on the window's URL is `url` (no hook asked).
void set_page_url(WindowId window, std::string url);
// The close button: close_requested decides; destroyed follows when it allows.
void click_close(WindowId window);
void set_minimized(WindowId window, bool minimized);
void change_focus(WindowId window, bool focused);
// The page asks to go to `url` / to open a new window; `answer` receives the hook's verdict.
void request_navigation(WindowId window, std::string url, std::function<void(bool)> answer = {});
void request_new_window(WindowId window, std::string url, std::function<void(bool)> answer = {});
void request_permission(WindowId window, PermissionRequest request,
                        std::function<void(PermissionDecision)> answer = {});
void fail_webview(WindowId window, WebviewFailure failure);
// A page asks the program's scheme; `answer` receives the response (on any thread).
void request_scheme(const std::string& scheme, SchemeRequest request,
                    std::function<void(SchemeResponse)> answer);
void choose_tray_item(TrayId tray, std::string item_id);
// The user picks an entry of the window's menu bar / of its latest pop-up menu.
void choose_window_menu_item(WindowId window, std::string item_id);
void choose_popup_item(WindowId window, std::string item_id);
void fire_tray_icon_event(TrayId tray, TrayIconEvent event);
void end_session(SessionEndReason reason);
// Runs the installed native fault filter as the system would; returns what it answered.
std::optional<FaultAction> raise_native_fault(NativeFault fault);
// The filter start-up installed, if any.
NativeFaultFilter installed_fault_filter();

// The hot key: a press of the key registered under `id` (any id: the queues also get
// presses of ids they did not register, as thread queues do), or another message, reaches
// every open hot-key queue.
void press_hot_key(int id);
void post_other_hot_key_message();
// The ids registered now, over all queues, and the number of open queues.
std::vector<int> registered_hot_keys();
std::size_t open_hot_key_queues();

// --- waiting, bounded ---

// The answer a callback gives on the loop's thread, read from the test's thread: the
// value is kept under a lock of its own so reading it while the loop writes is safe.
template <typename T>
class Answer {
 public:
  // The callback to hand to the port; it may outlive this object.
  std::function<void(T)> callback() const {
    return [state = state_](T value) {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->value = std::move(value);
    };
  }
  std::optional<T> value() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->value;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->value.reset();
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<T> value;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Waits until `ready` holds (checked after every effect and loop task) or `limit` passes;
// returns whether it held.
bool wait_for(const std::function<bool()>& ready,
              std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
// Waits until the loop has run every task queued before this call.
bool wait_until_idle(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
// True while run_event_loop runs.
bool loop_running();
// The code of the last loop that ended.
std::optional<int> last_exit_code();

}  // namespace port::headless
