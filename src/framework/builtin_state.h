#pragma once
// What the framework's built-in plugins keep while the application runs: the resources
// pages made (images, menus and their items, tray icons), each filed under the window
// that made it; the pages' event and application listeners; the menus shown as menu bars.
// Only framework/*.cpp include this.
//
// Threads: the built-in commands that read or change it run on the UI thread; the lock
// keeps the window-closed clean-up and the tests' reads safe besides.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "framework/app.h"
#include "port/image.h"
#include "port/menu.h"
#include "port/tray.h"

namespace framework {

using ResourceId = std::uint64_t;

enum class MenuKind { menu, submenu, item, check, icon, predefined };

struct MenuNode {
  MenuKind kind = MenuKind::item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;
  std::shared_ptr<const port::Image> icon;
  std::string predefined;  // the predefined item's name ("Quit", "Separator" ...)
  std::vector<std::shared_ptr<MenuNode>> children;  // menus and submenus
};

// A tray icon made by a page. When the last resource that holds it goes, the icon goes.
struct PageTray {
  std::string id;
  std::string owner;  // the label of the window whose page made it
  port::TrayId native = 0;
  std::shared_ptr<MenuNode> menu;
  bool icon_as_template = false;
  bool show_menu_on_left_click = true;
  std::string temp_dir_path;
  ~PageTray();
};

struct Resource {
  std::shared_ptr<const port::Image> image;
  std::shared_ptr<MenuNode> menu;
  std::shared_ptr<PageTray> tray;
};

struct BuiltinState {
  std::mutex mutex;
  ResourceId next_rid = 1;  // ids are never reused, so a closed id stays unknown
  std::map<std::string, std::map<ResourceId, Resource>> resources;  // by window label
  std::uint64_t next_listener = 1;
  std::map<std::string, std::map<std::uint64_t, std::string>> event_listeners;  // label -> id -> event
  std::map<std::string, std::map<std::uint64_t, std::string>> app_listeners;
  std::map<std::string, std::weak_ptr<PageTray>> page_trays;  // by tray id
  std::map<std::string, std::shared_ptr<MenuNode>> window_menus;  // menu bars by window label
  std::shared_ptr<MenuNode> app_menu;  // the menu bar of every window without its own
  std::set<std::string> bars_shown;  // windows whose menu bar the desktop shows now
};

BuiltinState& builtin_state(const App& app);

// --- resources of one window (the caller holds the state's lock) ---

ResourceId add_resource_locked(BuiltinState& state, const std::string& label, Resource resource);
// The window's resource, or the failure text for an id it does not hold.
base::Result<Resource*> find_resource_locked(BuiltinState& state, const std::string& label, ResourceId rid);
// The id under which the window holds `menu`, filing it anew when it holds none.
ResourceId rid_of_menu_locked(BuiltinState& state, const std::string& label, const std::shared_ptr<MenuNode>& menu);
// Takes everything a closed window held out of the state (to be dropped outside the lock).
std::vector<Resource> forget_window_locked(BuiltinState& state, const std::string& label);

// "no resource with id N is open in this window"
std::string unknown_resource_text(ResourceId rid);

// --- menus ---

const char* menu_kind_name(MenuKind kind);
// {"rid": n, "id": text, "kind": name}
base::Json menu_reference(ResourceId rid, const MenuNode& node);
// The menu's entries as the desktop shows them.
std::vector<port::MenuEntry> menu_entries(const MenuNode& menu);
// The node with this id in the menu's tree (the menu itself included), or null.
std::shared_ptr<MenuNode> find_menu_node(const std::shared_ptr<MenuNode>& menu, const std::string& id);
// Shows the menus anew wherever they are shown (page trays, menu bars). UI thread.
void refresh_shown_menus(const App& app);
// A page's menu entry was picked in the tray or a window's menu bar: runs a predefined
// item's action, flips a check item, and tells the owning window's page. UI thread.
void menu_entry_chosen(const App& app, const std::string& owner, const std::shared_ptr<MenuNode>& menu,
                       const std::string& id);

}  // namespace framework
