#pragma once
// The definition of a configured window, every setting with the framework's default, and the
// program's one configured window, `main`. Sizes and positions are logical pixels.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace config {

// What a window loads: a path inside the embedded assets, or an absolute URL.
struct WindowUrl {
  enum class Kind { asset_path, external };
  Kind kind = Kind::asset_path;
  std::string value = "index.html";
  bool operator==(const WindowUrl&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Colour&) const = default;
};

// Keep the window inside the monitor: on or off, or with a margin.
using PreventOverflow = std::variant<bool, LogicalSize>;

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollBarStyle { standard, fluent_overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };

struct WindowEffects {
  std::vector<std::string> effects;  // the system's effect names, in order of preference
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Colour> colour;
  bool operator==(const WindowEffects&) const = default;
};

// The title of a window whose definition sets none.
inline constexpr const char* kDefaultWindowTitle = "Orvantide window";

// A window definition: a default-constructed value is the framework's default window.
struct WindowSpec {
  std::string label = "main";
  bool create = true;
  WindowUrl url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = kDefaultWindowTitle;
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
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;  // none: follows the system
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;  // a window label
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Colour> background_colour;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  bool operator==(const WindowSpec&) const = default;
};

// The dashboard's window: label "main", "index.html", titled "Orvantide", 1440 by 900 and
// never smaller than 900 by 600, file drops left to the page; every other setting default.
WindowSpec main_window_spec();

}  // namespace config
