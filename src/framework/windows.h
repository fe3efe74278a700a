#pragma once
// Windows by label. Each window holds one webview with the same label.
//
// Threads: the functions may be called from any thread. On the UI thread they act at
// once and return the port's outcome; on any other thread they post the work to the UI
// thread and return success once it is queued (its own failure is then not reported).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/app.h"
#include "port/image.h"
#include "port/window.h"

namespace framework {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

// How a window's title bar is drawn on macOS.
enum class TitleBarStyle { visible, transparent, overlay };
// How the webview draws scroll bars on Windows.
enum class ScrollBarStyle { standard, fluent_overlay };
// Whether a hidden or covered webview is slowed down (macOS and Windows webviews).
enum class BackgroundThrottling { disabled, suspend, throttle };

// The system's window backdrop effects (Windows: mica, acrylic ...; macOS: vibrancy).
struct WindowEffects {
  std::vector<std::string> effects;  // the system's effect names, in order of preference
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<port::Colour> colour;
};

// The framework's definition of a window. Settings marked with a system's name ("macOS",
// "iOS", "Windows", the mobile systems') belong to that system's windows or webview and
// are not handed to this desktop's port; they are kept so that one definition serves
// every system.
struct WindowOptions {
  std::string label;
  bool create = true;  // configured windows: created when the loop is first ready
  // A path inside the application's own pages ("index.html") or an absolute URL.
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  // When made, the window is kept inside the work area of the monitor it opens on,
  // leaving this much room free (split evenly between the two sides). None: as asked.
  std::optional<LogicalSize> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = kDefaultTitle;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;  // kept out of screen captures (X11 has no way)
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<port::Theme> theme;  // none: follows the desktop
  TitleBarStyle title_bar_style = TitleBarStyle::visible;       // macOS
  std::optional<LogicalPosition> traffic_light_position;        // macOS
  bool hidden_title = false;                                    // macOS
  bool accept_first_mouse = false;                              // macOS
  std::optional<std::string> tabbing_identifier;                // macOS
  std::optional<std::string> additional_browser_args;           // Windows
  bool shadow = true;  // X11: the window manager draws the frame and its shadow
  std::optional<WindowEffects> window_effects;                  // Windows, macOS
  bool incognito = false;
  // The label of the window this one belongs to; it must exist when this one is made.
  std::optional<std::string> parent;
  // "http://host:port" or "socks5://host:port" for this window's requests alone; the
  // desktop port needs a data_directory of the window's own, or incognito, to keep it so.
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;  // Windows
  // Windows: the program's pages are served from https:// rather than http://.
  bool use_https_scheme = false;
  std::optional<bool> devtools;  // none: off
  std::optional<port::Colour> background_colour;
  std::optional<BackgroundThrottling> background_throttling;  // macOS, Windows (WebKitGTK has none)
  bool javascript_disabled = false;  // the page's own scripts; the framework's still run
  bool allow_link_preview = true;                             // macOS, iOS
  bool disable_input_accessory_view = false;                  // iOS
  std::optional<std::string> data_directory;  // absolute: this window's site data
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;  // macOS, iOS
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;         // Windows
  // The mobile systems' multi-window scenes.
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;  // Windows (WebKitGTK has no autofill setting)
  // False: events sent to every window pass this one by; only events sent to it by label
  // reach its page (windows that show other sites' pages).
  bool receives_broadcasts = true;
  std::optional<port::Image> icon;  // none: the application's default window icon
  // Scripts for this window's top frame, after the framework's and the plugins'.
  std::vector<std::string> init_scripts;
  // The top frame wants to go to `url`; false keeps it where it is. None: allowed.
  std::function<bool(const std::string& url)> on_navigation;
  // A page asks for a new window; false refuses. None: refused.
  std::function<bool(const std::string& url)> on_new_window;
  std::function<void(port::PageLoadStage, const std::string& url)> on_page_load;

  static constexpr const char* kDefaultTitle = "Orvantide window";
};

struct Window {
  App app;
  std::string label;
};

// Creates a window (on the UI thread; posted from others). Fails when the label is taken.
base::Result<void> create_window(const App& app, WindowOptions options);

// The window with this label, or none.
std::optional<Window> find_window(const App& app, const std::string& label);
std::vector<std::string> window_labels(const App& app);

// The window's native handle; fails when the window is gone.
base::Result<port::WindowId> native_handle(const Window& window);

base::Result<void> show(const Window& window);
base::Result<void> hide(const Window& window);
base::Result<void> unminimize(const Window& window);
base::Result<void> focus(const Window& window);
// Asks to close, as the close button does: the window events may cancel it.
base::Result<void> close(const Window& window);
// Destroys the window without asking.
base::Result<void> destroy(const Window& window);
base::Result<void> set_title(const Window& window, const std::string& title);
base::Result<void> evaluate_script(const Window& window, const std::string& script);
base::Result<void> navigate(const Window& window, const std::string& url);

// Runs `task` on the UI thread with the window's native webview (posted, also from the
// UI thread itself). Fails when the window is gone or the loop is not running.
base::Result<void> with_native_webview(const Window& window,
                                       std::function<void(port::WindowId)> task);

}  // namespace framework
