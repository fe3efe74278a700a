/*
 * Builds the program's own tray icons and their menus and keeps them by id in the application's
 * core. build_tray() reserves the id with native id 0, then the UI thread makes the icon and fills
 * in the real id, both in the table and in each menu item. Later changes use that native id to
 * reach the icon. Item locks and the core lock are taken one after the other, not nested.
 */
#include "framework/tray.h"

#include <set>

#include "framework/core.h"
#include "port/event_loop.h"

namespace framework {

base::Result<MenuItem> make_menu_item(const App& app, const std::string& id, const std::string& text, bool enabled) {
  if (id.empty()) return base::fail("a menu item needs an id");
  auto core = std::make_shared<MenuItemCore>();
  core->id = id;
  core->text = text;
  core->enabled = enabled;
  core->app = app.core;
  return MenuItem{core};
}

base::Result<Menu> make_menu(const App&, std::vector<MenuItem> items) {
  std::set<std::string> ids;
  for (const auto& item : items) {
    if (!item.core) return base::fail("a menu item is missing");
    // Insertion fails for an id already seen, so the second of two equal ids is the one that stops
    // the menu.
    if (!ids.insert(item.core->id).second) return base::fail("two menu items share the id `" + item.core->id + "`");
  }
  return Menu{std::move(items)};
}

std::string menu_item_id(const MenuItem& item) { return item.core->id; }

std::string menu_item_text(const MenuItem& item) {
  std::lock_guard<std::mutex> lock(item.core->mutex);
  return item.core->text;
}

base::Result<void> set_menu_item_text(const MenuItem& item, const std::string& text) {
  port::TrayId tray;
  {
    std::lock_guard<std::mutex> lock(item.core->mutex);
    item.core->text = text;
    tray = item.core->tray;
  }
  // 0 means the item isn't in a built tray. The stored text is enough then, as build_tray_now()
  // copies it when it makes the icon.
  if (tray == 0) return base::ok();
  std::string id = item.core->id;
  // The job captures copies because it may run after the caller's strings are gone.
  return on_ui([tray, id, text] { return port::set_tray_menu_item_text(tray, id, text); });
}

namespace {

base::Result<void> build_tray_now(const std::shared_ptr<AppCore>& core, TrayIconSpec spec) {
  port::TrayOptions options;
  options.image = spec.image;
  options.tooltip = spec.tooltip;
  options.show_menu_on_left_click = spec.show_menu_on_left_click;
  for (const auto& item : spec.menu.items) {
    std::lock_guard<std::mutex> lock(item.core->mutex);
    options.menu.push_back(port::TrayMenuItem{item.core->id, item.core->text, item.core->enabled});
  }
  // The callbacks hold the core weakly, so an icon doesn't keep the application alive; once the
  // core is gone they do nothing.
  std::weak_ptr<AppCore> weak = core;
  std::string id = spec.id;
  port::TrayCallbacks callbacks;
  callbacks.menu_item_chosen = [weak, on_menu = spec.on_menu](const std::string& item_id) {
    auto core = weak.lock();
    if (!core || !on_menu) return;
    App app = app_of(core);
    on_menu(app, item_id);
  };
  callbacks.icon_event = [weak, id, on_icon = spec.on_icon_event](const port::TrayIconEvent& event) {
    auto core = weak.lock();
    if (!core || !on_icon) return;
    TrayIcon tray{app_of(core), id};
    on_icon(tray, event);
  };
  auto made = port::create_tray(options, std::move(callbacks));
  if (!made) {
    std::lock_guard<std::mutex> lock(core->mutex);
    // Gives the reserved id back, so a later build_tray() may use it.
    core->trays.erase(id);
    return base::fail(made.error());
  }
  for (const auto& item : spec.menu.items) {
    std::lock_guard<std::mutex> lock(item.core->mutex);
    item.core->tray = *made;
  }
  std::lock_guard<std::mutex> lock(core->mutex);
  core->trays[id].native = *made;
  return base::ok();
}

}  // namespace

base::Result<TrayIcon> build_tray(const App& app, TrayIconSpec spec) {
  std::shared_ptr<AppCore> core = app.core;
  std::string id = spec.id;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    if (core->trays.count(id)) return base::fail("a tray icon with the id `" + id + "` exists already");
    // Reserved before the UI work starts, so a second build with the same id fails even while the
    // first is still pending.
    core->trays[id] = TrayEntry{id, 0, spec.menu.items};
  }
  auto made = on_ui([core, spec = std::move(spec)]() mutable { return build_tray_now(core, std::move(spec)); });
  if (!made) return base::fail(made.error());
  return TrayIcon{app, id};
}

std::optional<TrayIcon> find_tray(const App& app, const std::string& id) {
  std::lock_guard<std::mutex> lock(app.core->mutex);
  // A reserved id counts as found, even before its icon is made.
  if (!app.core->trays.count(id)) return std::nullopt;
  return TrayIcon{app, id};
}

base::Result<void> set_tooltip(const TrayIcon& tray, const std::string& tooltip) {
  std::shared_ptr<AppCore> core = tray.app.core;
  std::string id = tray.id;
  return on_ui([core, id, tooltip]() -> base::Result<void> {
    // Looked up when the job runs, not when it is posted, by which time an earlier posted build
    // can have filled it in.
    port::TrayId native = 0;
    {
      std::lock_guard<std::mutex> lock(core->mutex);
      auto found = core->trays.find(id);
      if (found != core->trays.end()) native = found->second.native;
    }
    if (native == 0) return base::fail("tray icon not found: " + id);
    return port::set_tray_tooltip(native, tooltip);
  });
}

}  // namespace framework
