#pragma once
// The tray icon and its menu. Menu items are shared objects: a holder of an item (the
// menu, a state object) changes the text shown in the menu itself.
//
// Threads: any thread; on other threads than the UI thread, changes are posted. The
// menu and icon handlers run on the UI thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/app.h"
#include "port/image.h"
#include "port/tray.h"

namespace framework {

struct MenuItemCore;  // the framework's own
struct MenuItem {
  std::shared_ptr<MenuItemCore> core;
};

struct Menu {
  std::vector<MenuItem> items;
};

// A plain text item; fails for an empty id.
base::Result<MenuItem> make_menu_item(const App& app, const std::string& id, const std::string& text,
                                      bool enabled);
// A menu of the items in order; fails when two items share an id.
base::Result<Menu> make_menu(const App& app, std::vector<MenuItem> items);

std::string menu_item_id(const MenuItem& item);
std::string menu_item_text(const MenuItem& item);
// Changes the item's text, in the tray's menu too when the item is shown there.
base::Result<void> set_menu_item_text(const MenuItem& item, const std::string& text);

struct TrayIcon {
  App app;
  std::string id;
};

struct TrayIconSpec {
  std::string id;
  std::optional<port::Image> image;
  std::string tooltip;
  Menu menu;
  bool show_menu_on_left_click = true;
  std::function<void(App&, const std::string& item_id)> on_menu;
  std::function<void(TrayIcon&, const port::TrayIconEvent&)> on_icon_event;
};

// Builds and shows the icon; fails when the id is taken or the port can't make it.
base::Result<TrayIcon> build_tray(const App& app, TrayIconSpec spec);
std::optional<TrayIcon> find_tray(const App& app, const std::string& id);
base::Result<void> set_tooltip(const TrayIcon& tray, const std::string& tooltip);

}  // namespace framework
