#pragma once
// Native windows, each holding one webview, addressed by a native handle.
//
// Threads: every function here is called on the UI thread (the thread that runs
// port::run_event_loop), and every callback in WindowCallbacks is called on the UI
// thread, one at a time. The exception is IpcMessage::reply, which any thread may call.
//
// The page side of the IPC bridge. The port injects, into the top frame only, a bridge
// that listens on the top document's `window` for the DOM event kIpcRequestEvent whose
// `detail` is a text, and hands that text to WindowCallbacks::ipc_message. The text given
// to IpcMessage::reply comes back as the `detail` of a kIpcReplyEvent on the same
// `window`; texts sent with post_page_message arrive as the `detail` of kPageMessageEvent.
// The port moves texts only; what they hold is the framework's. A frame other than the
// top one has no bridge: where the engine still lets a message through, the port marks it
// with is_top_frame false.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "port/image.h"
#include "port/menu.h"

namespace port {

inline constexpr const char* kIpcRequestEvent = "orvantide-ipc-request";
inline constexpr const char* kIpcReplyEvent = "orvantide-ipc-reply";
inline constexpr const char* kPageMessageEvent = "orvantide-page-message";

// A native window's handle; never 0, never reused within a process.
using WindowId = std::uint64_t;

enum class Theme { light, dark };

// A colour with its opacity (alpha 255: opaque).
struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Colour&) const = default;
};

struct NativeWindowOptions {
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;  // logical pixels; none: the system places the window
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;  // shown when created
  bool focus = true;    // focused when shown
  bool focusable = true;  // false: the window never takes the keyboard focus
  // The window's own background may be see-through where the page draws nothing.
  bool transparent = false;
  bool always_on_bottom = false;  // kept below other windows (always_on_top wins)
  bool visible_on_all_workspaces = false;
  // The window's content is kept out of screen captures, where the desktop allows it.
  bool content_protected = false;
  bool shadow = true;  // where the system draws shadows for the window's frame
  std::optional<std::string> window_classname;  // the class the desktop groups it by
  std::optional<Theme> theme;                   // none: follows the desktop
  std::optional<WindowId> parent;               // kept above this window, as its dialog
  std::optional<Image> icon;
};

struct NativeWebviewOptions {
  std::string url;  // absolute; custom schemes registered with register_uri_scheme load too
  std::optional<std::string> user_agent;
  // Scripts run in the top frame only, at document start, in this order, before any
  // script of the page.
  std::vector<std::string> top_frame_scripts;
  bool drag_drop_enabled = true;  // files dropped on the window become native drops
  bool incognito = false;
  bool devtools = false;
  // Shown before the page paints and wherever it leaves its background clear.
  std::optional<Colour> background_colour;
  // True: the page's own scripts don't run; the program's (bridge, top-frame scripts,
  // evaluate_script) still do.
  bool javascript_disabled = false;
  bool zoom_hotkeys_enabled = false;  // Ctrl with +, - and 0 zoom the page
  // Where the webview keeps its site data (cookies, storage, cache), an absolute path;
  // none: the program's shared folder. An incognito webview keeps nothing anywhere.
  std::optional<std::string> data_directory;
  // The proxy every request of this webview goes through ("http://host:port",
  // "socks5://host:port"); none: the system's. A port that can't keep a proxy to this
  // webview alone refuses to make the window rather than route others through it.
  std::optional<std::string> proxy_url;
};

// A text kept where whoever made it put it (the web engine's own buffer, a string) and
// shared by copies, so a message's text crosses threads without being copied. The view
// stays valid while any copy lives.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) {  // NOLINT: a string is a text like any other
    auto kept = std::make_shared<const std::string>(std::move(text));
    view_ = *kept;
    keeper_ = std::move(kept);
  }
  // `view` lies in memory that `keeper` holds.
  SharedText(std::shared_ptr<const void> keeper, std::string_view view) : keeper_(std::move(keeper)), view_(view) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }  // NOLINT
  std::size_t size() const { return view_.size(); }

 private:
  std::shared_ptr<const void> keeper_;
  std::string_view view_;
};

// One message of a page to the native side.
struct IpcMessage {
  WindowId window = 0;
  SharedText body;               // the text the page sent
  std::string top_document_url;  // taken from the webview, never from the message
  bool is_top_frame = true;      // false: the message came from another frame
  // Sends the answer text back to the page (at most once; any thread).
  std::function<void(std::string)> reply;
};

// How a page load went. `started` is reported before the first byte, `finished` once.
enum class PageLoadStage { started, finished };

struct WindowCallbacks {
  // The user or request_window_close asks to close; return false to keep the window.
  std::function<bool()> close_requested;
  // The window is gone; its handle is no longer valid afterwards.
  std::function<void()> destroyed;
  std::function<void(bool focused)> focus_changed;
  std::function<void(IpcMessage)> ipc_message;
  // The top frame wants to go to `url`; return false to stay.
  std::function<bool(const std::string& url)> navigation_requested;
  // A page asks for a new window (window.open, target=_blank); return false to refuse.
  // The port never opens one itself.
  std::function<bool(const std::string& url)> new_window_requested;
  std::function<void(PageLoadStage, const std::string& url)> page_load;
};

// Creates a window with its webview. Unset callbacks act as: close allowed, navigation
// allowed, new windows refused, other events ignored.
base::Result<WindowId> create_window(const NativeWindowOptions& window,
                                     const NativeWebviewOptions& webview,
                                     WindowCallbacks callbacks);

base::Result<void> show_window(WindowId window);
base::Result<void> hide_window(WindowId window);
// Restores a minimised (iconified) window; no effect on one that is not minimised.
base::Result<void> unminimize_window(WindowId window);
base::Result<void> focus_window(WindowId window);
// Asks to close as the user's close button does: close_requested decides (now or on a
// later turn of the loop).
base::Result<void> request_window_close(WindowId window);
// Destroys the window without asking; destroyed is called (before this returns or on a
// later turn of the loop, as the toolkit does it).
base::Result<void> destroy_window(WindowId window);
base::Result<void> set_window_title(WindowId window, const std::string& title);

// Runs a script in the top frame's page; its result is not returned.
base::Result<void> evaluate_script(WindowId window, const std::string& script);
// Delivers a text to the top frame's bridge (kPageMessageEvent).
base::Result<void> post_page_message(WindowId window, const std::string& text);
// Loads `url` in the top frame (navigation_requested is not asked).
base::Result<void> navigate(WindowId window, const std::string& url);
// The top document's URL as the webview reports it.
base::Result<std::string> webview_url(WindowId window);

// --- what the desktop says about windows, monitors and the pointer (physical pixels) ---

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Monitor {
  std::string name;
  PixelPoint position;
  PixelSize size;
  PixelPoint work_position;  // the area not taken by panels
  PixelSize work_size;
  double scale_factor = 1;
  bool primary = false;
};

struct WindowFacts {
  std::string title;
  PixelPoint inner_position;  // the content area, on the desktop
  PixelPoint outer_position;  // the frame, decorations included
  PixelSize inner_size;
  PixelSize outer_size;
  PixelPoint webview_position;  // the webview within the window's content area
  PixelSize webview_size;
  double scale_factor = 1;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = false;
  bool enabled = true;
  bool always_on_top = false;
  Theme theme = Theme::light;
};

base::Result<WindowFacts> window_facts(WindowId window);
// Every monitor of the desktop, the primary one marked.
base::Result<std::vector<Monitor>> list_monitors();
base::Result<PixelPoint> cursor_position();
// Maximizes a window that is not maximized, restores one that is.
base::Result<void> toggle_maximize(WindowId window);
// Opens the webview's developer tools, or closes them when open; fails when the webview
// was made without them.
base::Result<void> toggle_devtools(WindowId window);

// Shows `entries` as the window's menu bar (an empty list removes it); `chosen` receives
// the id of an entry the user picks.
base::Result<void> set_window_menu(WindowId window, const std::vector<MenuEntry>& entries,
                                   std::function<void(const std::string& id)> chosen);
// Pops `entries` up over the window, at `at` (physical pixels in the content area) or at
// the pointer.
base::Result<void> popup_menu(WindowId window, const std::vector<MenuEntry>& entries,
                              std::optional<PixelPoint> at,
                              std::function<void(const std::string& id)> chosen);

}  // namespace port
