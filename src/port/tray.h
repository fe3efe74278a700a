#pragma once
// The tray (status area) icon with its menu.
//
// Threads: every function here is called on the UI thread; the callbacks are called on
// the UI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "port/image.h"
#include "port/menu.h"

namespace port {

using TrayId = std::uint64_t;  // never 0

using TrayMenuItem = MenuEntry;

enum class TrayIconEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

struct TrayOptions {
  std::optional<Image> image;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;  // plain text items, in menu order
  bool show_menu_on_left_click = true;
};

struct TrayCallbacks {
  std::function<void(const std::string& item_id)> menu_item_chosen;
  std::function<void(const TrayIconEvent&)> icon_event;
};

// Shows the icon. A desktop without a tray host is not an error: the icon then exists
// but is never seen.
base::Result<TrayId> create_tray(const TrayOptions& options, TrayCallbacks callbacks);
base::Result<void> set_tray_tooltip(TrayId tray, const std::string& tooltip);
base::Result<void> set_tray_menu_item_text(TrayId tray, const std::string& item_id,
                                           const std::string& text);
base::Result<void> remove_tray(TrayId tray);
// Replaces the icon; none shows the desktop's generic application icon.
base::Result<void> set_tray_icon(TrayId tray, const std::optional<Image>& image);
// The text shown beside the icon where the desktop shows one.
base::Result<void> set_tray_title(TrayId tray, const std::string& title);
base::Result<void> set_tray_visible(TrayId tray, bool visible);
// Replaces the whole menu.
base::Result<void> set_tray_menu(TrayId tray, const std::vector<TrayMenuItem>& menu);
base::Result<void> set_tray_show_menu_on_left_click(TrayId tray, bool show);
// The folder in which the icon's image file is kept, where the desktop takes icons as
// files; empty: a private folder under the system's temporary folder.
base::Result<void> set_tray_icon_folder(TrayId tray, const std::string& folder);

// Whether the desktop has a tray host that shows tray icons now. The port follows the
// desktop's changes from the first create_tray on; before an answer has come, and on a
// desktop without any tray host, it is false. Any thread.
bool tray_host_present();

}  // namespace port
