// The menu plugin: menus, submenus and their items made by pages, held as resources of the
// window whose page made them, shown in page trays, as menu bars and as pop-up menus.
#include <functional>

#include "framework/builtin_plugins.h"
#include "framework/builtin_state.h"
#include "framework/core.h"
#include "framework/events.h"
#include "framework/monitors.h"

namespace framework {
namespace {

// Pages build menu trees as MenuNode objects held by resource id, and the commands in the table at
// the end look nodes up, change them and read them back under the builtin state's mutex. A
// successful change then calls refresh_shown_menus, which copies the trees of page trays and menu
// bars into plain port entries and hands those to the desktop once the lock is released. A choice
// made in a menu bar or pop-up comes back as an item id: menu_entry_chosen finds the node by that
// id, flips a check, carries out a predefined action and tells the owning window with this event.
// That function and the refresh lock the mutex themselves, so neither may be called while it is
// held.
constexpr const char* kMenuItemEvent = "menu://item";

// One predefined item: `name` is what a page passes and what later comparisons test, so it must
// match the literals in menu_entry_chosen and menu_entries. `text` is the label used when the page
// gives none.
struct Predefined {
  const char* name;
  const char* text;
};

// The predefined items this desktop can carry out.
constexpr Predefined kPredefined[] = {
    {"Separator", ""}, {"Quit", "Quit"}, {"CloseWindow", "Close Window"}, {"Hide", "Hide"}};

// The match is exact, case included. The pointer leads into the constant table, so it stays valid
// for the whole run; an unknown name gives null, which new_menu turns into a failure.
const Predefined* predefined_named(const std::string& name) {
  for (const auto& each : kPredefined) {
    if (name == each.name) return &each;
  }
  return nullptr;
}

// These two kinds are the ones whose `children` may be filled; the commands that add, remove or
// list items refuse a node of another kind.
bool holds_items(MenuKind kind) { return kind == MenuKind::menu || kind == MenuKind::submenu; }

// Walks the whole subtree and compares addresses, the tree's own root included, so a node counts
// as containing itself. The walk ends only because items_locked keeps a menu from ever being put
// inside itself.
bool contains(const std::shared_ptr<MenuNode>& tree, const MenuNode* node) {
  if (tree.get() == node) return true;
  for (const auto& child : tree->children) {
    if (contains(child, node)) return true;
  }
  return false;
}

// Accepts the same spellings menu_kind_name gives out, so a kind read from a reference can be
// passed back to make another node. Case matters: `menu` is refused where `Menu` is taken.
base::Result<MenuKind> kind_named(const std::string& name) {
  static const std::pair<const char*, MenuKind> kKinds[] = {
      {"Menu", MenuKind::menu},   {"Submenu", MenuKind::submenu}, {"MenuItem", MenuKind::item},
      {"Check", MenuKind::check}, {"Icon", MenuKind::icon},       {"Predefined", MenuKind::predefined}};
  for (const auto& [text, kind] : kKinds) {
    if (name == text) return kind;
  }
  return base::fail("unknown menu kind `" + name + "`; expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
}

// The menu node the call names with `key`, with its lock held by the caller.
base::Result<std::shared_ptr<MenuNode>> node_locked(BuiltinState& state, Invoke& call, const CommandArgs& args,
                                                    const std::string& key) {
  // The lookup goes by the calling window's label as well as the id, and the resource found must
  // hold a menu node, since other resources such as images are numbered in the same way.
  auto rid = rid_arg(args, key);
  if (!rid) return base::fail(rid.error());
  auto found = find_resource_locked(state, call.window_label, *rid);
  if (!found) return base::fail(found.error());
  if (!(*found)->menu) return base::fail("resource " + std::to_string(*rid) + " is not a menu or menu item");
  return (*found)->menu;
}

// Callers put the article into `wanted`, so resource 7 with "a submenu" reads "resource 7 is not a
// submenu".
std::string kind_refusal(ResourceId rid, const char* wanted) {
  return "resource " + std::to_string(rid) + " is not " + wanted;
}

// The items the call lists under "items", each a menu item, check, icon, predefined item
// or submenu of this window that can go into `target`.
base::Result<std::vector<std::shared_ptr<MenuNode>>> items_locked(BuiltinState& state, Invoke& call,
                                                                  const CommandArgs& args,
                                                                  const std::shared_ptr<MenuNode>& target) {
  // A missing list and a value that isn't an array get the same refusal, while an empty array
  // passes and yields no items.
  auto list = args.object.find("items");
  if (list == args.object.end() || !list->is_array()) {
    return base::fail(invalid_arg_text(args, "items", "expected a list of resource ids"));
  }
  // Nodes are gathered here first and the target is left alone, so one bad id in the list fails
  // the command with nothing half added. The list's order is kept.
  std::vector<std::shared_ptr<MenuNode>> items;
  for (const auto& each : *list) {
    // Zero, negative numbers, fractions and texts are all turned away here, before the value is
    // read as an unsigned id.
    if (!each.is_number_unsigned() || each.get<std::uint64_t>() == 0) {
      return base::fail(invalid_arg_text(args, "items", "expected a list of resource ids"));
    }
    ResourceId rid = each.get<std::uint64_t>();
    auto found = find_resource_locked(state, call.window_label, rid);
    if (!found) return base::fail(found.error());
    auto node = (*found)->menu;
    // A node of kind `menu` can only be the root of a tree, so it is refused as an item; a submenu
    // is the kind to nest.
    if (!node || node->kind == MenuKind::menu) return base::fail(kind_refusal(rid, "a menu item or submenu"));
    // Keeps the trees free of cycles, which would send the recursive walks here round without end.
    // If submenu A holds submenu B, adding A to B is refused because A's subtree contains B, and
    // adding A to A is refused too. A null target means a node still being made, which no existing
    // item can hold.
    if (target && contains(node, target.get())) {
      return base::fail("resource " + std::to_string(rid) + " holds the menu it would go into");
    }
    items.push_back(node);
  }
  return items;
}

// Runs `change` on the named node under the lock; when it succeeds, shows the menus anew.
using NodeChange = std::function<base::Result<base::Json>(BuiltinState&, Invoke&, const CommandArgs&, ResourceId,
                                                          const std::shared_ptr<MenuNode>&)>;

// `change` runs with the state's mutex held, so it must use the `_locked` helpers and must not
// lock again or refresh the menus itself. `changes` is false for reads, which then skip the
// rebuilding of the shown menus.
BuiltinCommand on_node(NodeChange change, bool changes = true) {
  return {true, [change, changes](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
            // Declared outside the inner block so that the result outlives the lock: the refresh
            // below takes the same mutex, which can't be locked twice by one thread.
            base::Result<base::Json> outcome = base::Json(nullptr);
            {
              BuiltinState& state = builtin_state(call.app);
              std::lock_guard<std::mutex> lock(state.mutex);
              auto node = node_locked(state, call, args, "rid");
              if (!node) return base::fail(node.error());
              // The second rid_arg can be dereferenced unchecked because node_locked has just read
              // the same argument successfully.
              outcome = change(state, call, args, *rid_arg(args, "rid"), *node);
            }
            if (outcome && changes) refresh_shown_menus(call.app);
            return outcome;
          }};
}

// The same, for reads.
BuiltinCommand read_node(NodeChange read) { return on_node(std::move(read), false); }

// A root menu and a separator have no label to read or set; the other predefined items do.
bool has_text(const MenuNode& node) {
  return node.kind != MenuKind::menu && !(node.kind == MenuKind::predefined && node.predefined == "Separator");
}

// Makes one node from the arguments and registers it for the calling window. Every check comes
// before the registration, so a refused call leaves no resource behind. Nothing is refreshed, as a
// node made here isn't part of a shown menu yet.
base::Result<base::Json> new_menu(Invoke& call, const CommandArgs& args) {
  auto kind_text = text_arg(args, "kind");
  if (!kind_text) return base::fail(kind_text.error());
  auto kind = kind_named(*kind_text);
  if (!kind) return base::fail(kind.error());
  auto node = std::make_shared<MenuNode>();
  node->kind = *kind;
  auto id = optional_text_arg(args, "id", kMaxLabelBytes);
  if (!id) return base::fail(id.error());
  auto text = optional_text_arg(args, "text", kMaxLabelBytes);
  if (!text) return base::fail(text.error());
  auto enabled = optional_bool_arg(args, "enabled", true);
  if (!enabled) return base::fail(enabled.error());
  auto checked = optional_bool_arg(args, "checked", false);
  if (!checked) return base::fail(checked.error());
  auto accelerator = optional_text_arg(args, "accelerator", kMaxLabelBytes);
  if (!accelerator) return base::fail(accelerator.error());
  // An id left out is fine and is made up further down, but an empty one is refused.
  if (*id && (*id)->empty()) return base::fail(invalid_arg_text(args, "id", "expected a text that is not empty"));
  node->text = text->value_or("");
  node->enabled = *enabled;
  node->checked = *checked;
  node->accelerator = accelerator->value_or("");
  if (*kind == MenuKind::predefined) {
    auto item = text_arg(args, "item");
    if (!item) return base::fail(item.error());
    const Predefined* known = predefined_named(*item);
    if (!known) return base::fail("unknown predefined menu item `" + *item + "`; expected Separator, Quit, CloseWindow or Hide");
    node->predefined = known->name;
    // The default label is used only when the page gave no text at all; an empty text that was
    // given is kept.
    if (!*text) node->text = known->text;
  }

  // The arguments above need no shared state; from here on other resources are looked up and one
  // is added, so the lock is held to the end.
  BuiltinState& state = builtin_state(call.app);
  std::lock_guard<std::mutex> lock(state.mutex);
  if (*kind == MenuKind::icon) {
    auto icon = optional_rid_arg(args, "icon");
    if (!icon) return base::fail(icon.error());
    if (*icon) {
      auto found = find_resource_locked(state, call.window_label, **icon);
      if (!found) return base::fail(found.error());
      if (!(*found)->image) return base::fail(kind_refusal(**icon, "an image"));
      node->icon = (*found)->image;
    }
  }
  // A list of items given with any other kind is ignored. The target is null since the new node
  // can't yet be inside another menu.
  if (holds_items(*kind) && args.object.contains("items")) {
    auto items = items_locked(state, call, args, nullptr);
    if (!items) return base::fail(items.error());
    node->children = std::move(*items);
  }
  ResourceId rid = add_resource_locked(state, call.window_label, Resource{nullptr, node, nullptr});
  // The fallback id is built from the resource id, so it can be set only after registration:
  // resource 7 becomes "menu-7". The lock is still held, so no other command finds the node
  // without its id.
  node->id = id->value_or("menu-" + std::to_string(rid));
  return base::Json{{"rid", rid}, {"id", node->id}};
}

// Builds a File menu with Close Window, a separator and Quit, and a Window menu with Hide. The
// tree is put together before the lock is taken, and only its root is registered here.
base::Result<base::Json> default_menu(Invoke& call, const CommandArgs&) {
  // The lookups are dereferenced without a null check, so a name passed to this helper must be in
  // kPredefined.
  auto item = [](const char* name) {
    auto node = std::make_shared<MenuNode>();
    node->kind = MenuKind::predefined;
    node->predefined = predefined_named(name)->name;
    node->text = predefined_named(name)->text;
    return node;
  };
  auto submenu = [](std::string text, std::vector<std::shared_ptr<MenuNode>> children) {
    auto node = std::make_shared<MenuNode>();
    node->kind = MenuKind::submenu;
    node->text = std::move(text);
    node->children = std::move(children);
    return node;
  };
  auto menu = std::make_shared<MenuNode>();
  menu->kind = MenuKind::menu;
  menu->children = {submenu("File", {item("CloseWindow"), item("Separator"), item("Quit")}),
                    submenu("Window", {item("Hide")})};
  BuiltinState& state = builtin_state(call.app);
  std::lock_guard<std::mutex> lock(state.mutex);
  ResourceId rid = add_resource_locked(state, call.window_label, Resource{nullptr, menu, nullptr});
  menu->id = "menu-" + std::to_string(rid);
  // Gives each node its parent's id plus its index, parents first because a child's id is built on
  // theirs. With resource 5 the root is "menu-5", File is "menu-5-0", Quit is "menu-5-0-2" and
  // Hide is "menu-5-1-0". It is a std::function so that it can call itself.
  std::function<void(const std::shared_ptr<MenuNode>&)> name_children = [&](const std::shared_ptr<MenuNode>& node) {
    for (std::size_t i = 0; i < node->children.size(); ++i) {
      node->children[i]->id = node->id + "-" + std::to_string(i);
      name_children(node->children[i]);
    }
  };
  name_children(menu);
  return base::Json{{"rid", rid}, {"id", menu->id}};
}

// append, prepend and insert: the items go in at `where` (from the menu's size).
BuiltinCommand add_items(std::function<base::Result<std::size_t>(const CommandArgs&, std::size_t)> where) {
  // The list is checked and the position worked out before the children are touched, so a failure
  // leaves the menu as it was. `where` must return a value from 0 to the size it is given, as the
  // result becomes an iterator offset.
  return on_node([where](BuiltinState& state, Invoke& call, const CommandArgs& args, ResourceId rid,
                         const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (!holds_items(node->kind)) return base::fail(kind_refusal(rid, "a menu or submenu"));
    auto items = items_locked(state, call, args, node);
    if (!items) return base::fail(items.error());
    auto at = where(args, node->children.size());
    if (!at) return base::fail(at.error());
    // The items go in as one block in list order: X and Y inserted at 1 into A, B, C give A, X, Y,
    // B, C.
    node->children.insert(node->children.begin() + static_cast<std::ptrdiff_t>(*at), items->begin(), items->end());
    return base::Json(nullptr);
  });
}

// With three items, an insert (`end_allowed`) may name 0 to 3, where 3 means after the last one,
// and a removal 0 to 2. The sum is signed so that removing from an empty menu gives -1 and is
// refused, where an unsigned size would wrap round.
base::Result<std::size_t> position_arg(const CommandArgs& args, std::size_t size, bool end_allowed) {
  std::int64_t last = static_cast<std::int64_t>(size) - (end_allowed ? 0 : 1);
  if (last < 0) return base::fail("the menu holds no items");
  auto position = whole_arg(args, "position", 0, last);
  if (!position) return base::fail(position.error());
  return static_cast<std::size_t>(*position);
}

// The part of the pop-up command that needs the lock, which the caller holds: it checks the
// arguments and fills `entries`, `at` and `label` for the native call made later. `at` stays empty
// when the page names no point.
base::Result<base::Json> popup(BuiltinState&, Invoke& call, const CommandArgs& args, ResourceId rid,
                               const std::shared_ptr<MenuNode>& node, std::vector<port::MenuEntry>& entries,
                               std::optional<port::PixelPoint>& at, std::string& label) {
  if (!holds_items(node->kind)) return base::fail(kind_refusal(rid, "a menu or submenu"));
  auto window = optional_text_arg(args, "window");
  if (!window) return base::fail(window.error());
  label = window->value_or(call.window_label);
  if (!native_window(*call.app.core, label)) return base::fail("window not found: " + label);
  auto found = args.object.find("at");
  if (found != args.object.end() && !found->is_null()) {
    // A value that isn't an object is replaced with an empty one so that the number lookups have
    // something to search; the check below still refuses it.
    CommandArgs point{args.command, found->is_object() ? *found : base::Json::object()};
    constexpr double kLimit = 32767;
    auto x = number_arg(point, "x", 0, kLimit);
    auto y = number_arg(point, "y", 0, kLimit);
    if (!found->is_object() || !x || !y) return base::fail(invalid_arg_text(args, "at", "expected {x, y} in the window"));
    at = port::PixelPoint{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
  }
  entries = menu_entries(*node);
  return base::Json(nullptr);
}

// Sets either the menu shared by all windows or that of one window, the calling one unless
// `window` names another. Only a root menu is taken, not a submenu. The inner block ends the lock
// before the refresh, which takes it again.
BuiltinCommand set_bar(bool every_window) {
  return {true, [every_window](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
            {
              BuiltinState& state = builtin_state(call.app);
              std::lock_guard<std::mutex> lock(state.mutex);
              auto node = node_locked(state, call, args, "rid");
              if (!node) return base::fail(node.error());
              if ((*node)->kind != MenuKind::menu) return base::fail(kind_refusal(*rid_arg(args, "rid"), "a menu"));
              if (every_window) {
                state.app_menu = *node;
              } else {
                auto window = optional_text_arg(args, "window");
                if (!window) return base::fail(window.error());
                std::string label = window->value_or(call.window_label);
                if (!native_window(*call.app.core, label)) return base::fail("window not found: " + label);
                // An entry here outranks the application menu when the bars are refreshed, and
                // replaces the window's earlier one.
                state.window_menus[label] = *node;
              }
            }
            refresh_shown_menus(call.app);
            return base::Json(nullptr);
          }};
}

}  // namespace

const char* menu_kind_name(MenuKind kind) {
  switch (kind) {
    case MenuKind::menu: return "Menu";
    case MenuKind::submenu: return "Submenu";
    case MenuKind::item: return "MenuItem";
    case MenuKind::check: return "Check";
    case MenuKind::icon: return "Icon";
    case MenuKind::predefined: return "Predefined";
  }
  // Reached only by a value outside the enumeration, as the switch returns for each of its names.
  return "MenuItem";
}

// The short form in which commands name a node to a page. It reads the node's fields, so callers
// hold the state's lock.
base::Json menu_reference(ResourceId rid, const MenuNode& node) {
  return base::Json{{"rid", rid}, {"id", node.id}, {"kind", menu_kind_name(node.kind)}};
}

// Copies a tree into entries that share nothing with the nodes, so the result can be used after
// the lock is released. The caller holds the lock during the copy. The root itself gives no entry,
// only its children do, in order.
std::vector<port::MenuEntry> menu_entries(const MenuNode& menu) {
  std::vector<port::MenuEntry> entries;
  for (const auto& child : menu.children) {
    port::MenuEntry entry;
    entry.id = child->id;
    entry.text = child->text;
    entry.enabled = child->enabled;
    entry.accelerator = child->accelerator;
    switch (child->kind) {
      case MenuKind::submenu:
        entry.kind = port::MenuEntryKind::submenu;
        entry.children = menu_entries(*child);
        break;
      case MenuKind::check:
        entry.kind = port::MenuEntryKind::check;
        entry.checked = child->checked;
        break;
      case MenuKind::predefined:
        // The other predefined items go out as ordinary entries; what they do is decided by
        // menu_entry_chosen when they are picked.
        if (child->predefined == "Separator") entry.kind = port::MenuEntryKind::separator;
        break;
      // These keep the entry's default kind. A `menu` isn't expected as a child, since
      // items_locked refuses it.
      case MenuKind::menu:
      case MenuKind::item:
      case MenuKind::icon: break;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Searches depth first, the given node included, and returns the first match. Pages choose ids
// freely, so two items may share one; the earlier in the tree is then the one found. A null menu
// gives null.
std::shared_ptr<MenuNode> find_menu_node(const std::shared_ptr<MenuNode>& menu, const std::string& id) {
  if (!menu) return nullptr;
  if (menu->id == id) return menu;
  for (const auto& child : menu->children) {
    if (auto found = find_menu_node(child, id)) return found;
  }
  return nullptr;
}

// Works in two steps: under the lock it collects entries for the trays and bars to update, then it
// calls the desktop with the lock released. It must therefore be called without the lock.
void refresh_shown_menus(const App& app) {
  struct TrayMenu {
    port::TrayId tray;
    std::vector<port::MenuEntry> entries;
  };
  struct BarMenu {
    std::string label;
    port::WindowId window;
    std::shared_ptr<MenuNode> menu;
    std::vector<port::MenuEntry> entries;
  };
  std::vector<TrayMenu> trays;
  std::vector<BarMenu> bars;
  {
    BuiltinState& state = builtin_state(app);
    std::lock_guard<std::mutex> lock(state.mutex);
    for (auto& [id, weak] : state.page_trays) {
      auto tray = weak.lock();
      // A tray that is gone, has no native part or has no menu is passed over.
      if (tray && tray->native && tray->menu) trays.push_back({tray->native, menu_entries(*tray->menu)});
    }
    for (const auto& label : window_labels(app)) {
      auto own = state.window_menus.find(label);
      // The window's own menu wins; the application menu is the fallback and may be null.
      std::shared_ptr<MenuNode> menu = own != state.window_menus.end() ? own->second : state.app_menu;
      // bars_shown remembers which windows were given a bar. A window that has no menu now but is
      // in that set goes on with an empty entry list and leaves the set, so it is handled once
      // more and then skipped.
      if (!menu && !state.bars_shown.count(label)) continue;
      auto native = native_window(*app.core, label);
      if (!native) continue;
      if (menu) {
        state.bars_shown.insert(label);
      } else {
        state.bars_shown.erase(label);
      }
      bars.push_back({label, *native, menu, menu ? menu_entries(*menu) : std::vector<port::MenuEntry>{}});
    }
  }
  for (const auto& tray : trays) (void)port::set_tray_menu(tray.tray, tray.entries);
  // The handlers given to the desktop hold the application weakly, so a bar that lives longer
  // doesn't keep it alive; a choice made after that does nothing.
  std::weak_ptr<AppCore> weak = app.core;
  for (const auto& bar : bars) {
    // Holds the menu node itself, not its resource id, so a choice still finds its item if the
    // page has released the resource or the window has since been given another menu.
    auto chosen = [weak, label = bar.label, menu = bar.menu](const std::string& id) {
      if (auto core = weak.lock()) menu_entry_chosen(app_of(core), label, menu, id);
    };
    (void)port::set_window_menu(bar.window, bar.entries, chosen);
  }
}

// Handles one choice made in `menu`, with `owner` as the window that predefined actions and the
// event go to. What is needed from the node is copied out under the lock; the actions run after it
// is released.
void menu_entry_chosen(const App& app, const std::string& owner, const std::shared_ptr<MenuNode>& menu,
                       const std::string& id) {
  std::string predefined;
  bool flipped = false;
  {
    BuiltinState& state = builtin_state(app);
    std::lock_guard<std::mutex> lock(state.mutex);
    auto node = find_menu_node(menu, id);
    // The item may have been removed after the menu was shown; such a choice is dropped without an
    // event.
    if (!node) return;
    predefined = node->kind == MenuKind::predefined ? node->predefined : "";
    if (node->kind == MenuKind::check) {
      node->checked = !node->checked;
      flipped = true;
    }
  }
  // The tick lives in the node, so a flipped check has to be shown anew, in each shown menu that
  // holds the item.
  if (flipped) refresh_shown_menus(app);
  if (predefined == "Quit") {
    exit_app(app, 0);
  } else if (predefined == "CloseWindow") {
    (void)close(Window{app, owner});
  } else if (predefined == "Hide") {
    (void)hide(Window{app, owner});
  }
  (void)emit_to(app, owner, kMenuItemEvent, base::Json{{"id", id}});
}

// Builds the command table. Commands made with on_node refresh the shown menus after a success,
// those made with read_node don't, and the ones given directly or through set_bar do their own
// locking.
Plugin menu_plugin() {
  std::map<std::string, BuiltinCommand> table;
  table["new"] = {true, new_menu};
  table["create_default"] = {true, default_menu};
  table["append"] = add_items([](const CommandArgs&, std::size_t size) -> base::Result<std::size_t> { return size; });
  table["prepend"] = add_items([](const CommandArgs&, std::size_t) -> base::Result<std::size_t> { return 0; });
  table["insert"] = add_items([](const CommandArgs& args, std::size_t size) { return position_arg(args, size, true); });
  // Removes a direct child by identity; items deeper down aren't searched. If the menu holds the
  // same node more than once, only the first is taken out. The item's own resource is left in
  // place, so it can be added again.
  table["remove"] = on_node([](BuiltinState& state, Invoke& call, const CommandArgs& args, ResourceId rid,
                               const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (!holds_items(node->kind)) return base::fail(kind_refusal(rid, "a menu or submenu"));
    auto item = node_locked(state, call, args, "item");
    if (!item) return base::fail(item.error());
    auto found = std::find(node->children.begin(), node->children.end(), *item);
    if (found == node->children.end()) return base::fail("the item is not in menu " + std::to_string(rid));
    node->children.erase(found);
    return base::Json(nullptr);
  });
  table["remove_at"] = on_node([](BuiltinState& state, Invoke& call, const CommandArgs& args, ResourceId rid,
                                  const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (!holds_items(node->kind)) return base::fail(kind_refusal(rid, "a menu or submenu"));
    auto at = position_arg(args, node->children.size(), false);
    if (!at) return base::fail(at.error());
    // This copy of the pointer keeps the node alive past the erase, so the reply can still
    // describe it.
    auto removed = node->children[*at];
    node->children.erase(node->children.begin() + static_cast<std::ptrdiff_t>(*at));
    return menu_reference(rid_of_menu_locked(state, call.window_label, removed), *removed);
  });
  table["items"] = read_node([](BuiltinState& state, Invoke& call, const CommandArgs&, ResourceId rid,
                                const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (!holds_items(node->kind)) return base::fail(kind_refusal(rid, "a menu or submenu"));
    base::Json items = base::Json::array();
    for (const auto& child : node->children) {
      items.push_back(menu_reference(rid_of_menu_locked(state, call.window_label, child), *child));
    }
    return items;
  });
  // Looks through all levels below the named node but not at the node itself. An id nobody has is
  // answered with null, not with a failure.
  table["get"] = read_node([](BuiltinState& state, Invoke& call, const CommandArgs& args, ResourceId rid,
                              const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (!holds_items(node->kind)) return base::fail(kind_refusal(rid, "a menu or submenu"));
    auto id = text_arg(args, "id");
    if (!id) return base::fail(id.error());
    for (const auto& child : node->children) {
      if (auto found = find_menu_node(child, *id)) {
        return menu_reference(rid_of_menu_locked(state, call.window_label, found), *found);
      }
    }
    return base::Json(nullptr);
  });
  table["popup"] = {true, [](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
                      std::vector<port::MenuEntry> entries;
                      std::optional<port::PixelPoint> at;
                      std::string label;
                      // Kept for the choice handler, which needs the tree after the lock and this
                      // call are over.
                      std::shared_ptr<MenuNode> menu;
                      {
                        BuiltinState& state = builtin_state(call.app);
                        std::lock_guard<std::mutex> lock(state.mutex);
                        auto node = node_locked(state, call, args, "rid");
                        if (!node) return base::fail(node.error());
                        menu = *node;
                        auto ready = popup(state, call, args, *rid_arg(args, "rid"), menu, entries, at, label);
                        if (!ready) return ready;
                      }
                      // The window is looked up again because it may have closed since the check
                      // under the lock. The native call comes after the lock is released, as its
                      // choice handler locks the same mutex.
                      auto native = native_window(*call.app.core, label);
                      if (!native) return base::fail("window not found: " + label);
                      std::weak_ptr<AppCore> weak = call.app.core;
                      auto shown = port::popup_menu(*native, entries, at, [weak, label, menu](const std::string& id) {
                        if (auto core = weak.lock()) menu_entry_chosen(app_of(core), label, menu, id);
                      });
                      if (!shown) return base::fail(shown.error());
                      return base::Json(nullptr);
                    }};
  table["set_as_app_menu"] = set_bar(true);
  table["set_as_window_menu"] = set_bar(false);
  // Where the desktop has no application-wide Help or Window menu, these only check
  // that they are given a submenu.
  auto submenu_only = read_node([](BuiltinState&, Invoke&, const CommandArgs&, ResourceId rid,
                                   const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (node->kind != MenuKind::submenu) return base::fail(kind_refusal(rid, "a submenu"));
    return base::Json(nullptr);
  });
  table["set_as_help_menu_for_nsapp"] = submenu_only;
  table["set_as_windows_menu_for_nsapp"] = submenu_only;
  table["text"] = read_node([](BuiltinState&, Invoke&, const CommandArgs&, ResourceId rid,
                               const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (!has_text(*node)) return base::fail(kind_refusal(rid, "an item with a text"));
    return base::Json(node->text);
  });
  table["set_text"] = on_node([](BuiltinState&, Invoke&, const CommandArgs& args, ResourceId rid,
                                 const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (!has_text(*node)) return base::fail(kind_refusal(rid, "an item with a text"));
    auto text = optional_text_arg(args, "text", kMaxLabelBytes);
    if (!text) return base::fail(text.error());
    // Leaving the text out is refused, while an empty text is accepted and clears the label.
    if (!*text) return base::fail(invalid_arg_text(args, "text", "expected a text"));
    node->text = **text;
    return base::Json(nullptr);
  });
  table["is_enabled"] = read_node([](BuiltinState&, Invoke&, const CommandArgs&, ResourceId rid,
                                     const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (node->kind == MenuKind::menu) return base::fail(kind_refusal(rid, "a menu item or submenu"));
    return base::Json(node->enabled);
  });
  table["set_enabled"] = on_node([](BuiltinState&, Invoke&, const CommandArgs& args, ResourceId rid,
                                    const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (node->kind == MenuKind::menu) return base::fail(kind_refusal(rid, "a menu item or submenu"));
    auto enabled = bool_arg(args, "enabled");
    if (!enabled) return base::fail(enabled.error());
    node->enabled = *enabled;
    return base::Json(nullptr);
  });
  table["set_accelerator"] = on_node([](BuiltinState&, Invoke&, const CommandArgs& args, ResourceId rid,
                                        const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    // Submenus, root menus and predefined items take no accelerator through this command.
    bool takes = node->kind == MenuKind::item || node->kind == MenuKind::check || node->kind == MenuKind::icon;
    if (!takes) return base::fail(kind_refusal(rid, "a menu item, check or icon item"));
    auto accelerator = optional_text_arg(args, "accelerator", kMaxLabelBytes);
    if (!accelerator) return base::fail(accelerator.error());
    // A call without an accelerator removes the one the item had.
    node->accelerator = accelerator->value_or("");
    return base::Json(nullptr);
  });
  table["is_checked"] = read_node([](BuiltinState&, Invoke&, const CommandArgs&, ResourceId rid,
                                     const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (node->kind != MenuKind::check) return base::fail(kind_refusal(rid, "a check item"));
    return base::Json(node->checked);
  });
  // Sets the tick to the given value, where a choice made by the user flips it.
  table["set_checked"] = on_node([](BuiltinState&, Invoke&, const CommandArgs& args, ResourceId rid,
                                    const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (node->kind != MenuKind::check) return base::fail(kind_refusal(rid, "a check item"));
    auto checked = bool_arg(args, "checked");
    if (!checked) return base::fail(checked.error());
    node->checked = *checked;
    return base::Json(nullptr);
  });
  table["set_icon"] = on_node([](BuiltinState& state, Invoke& call, const CommandArgs& args, ResourceId rid,
                                 const std::shared_ptr<MenuNode>& node) -> base::Result<base::Json> {
    if (node->kind != MenuKind::icon) return base::fail(kind_refusal(rid, "an icon item"));
    auto icon = optional_rid_arg(args, "icon");
    if (!icon) return base::fail(icon.error());
    // Stays null when the call names no icon, which clears the one the node had. Otherwise the
    // node shares the image, so it no longer depends on the image's resource.
    std::shared_ptr<const port::Image> image;
    if (*icon) {
      auto found = find_resource_locked(state, call.window_label, **icon);
      if (!found) return base::fail(found.error());
      if (!(*found)->image) return base::fail(kind_refusal(**icon, "an image"));
      image = (*found)->image;
    }
    node->icon = image;
    return base::Json(nullptr);
  });
  return builtin_plugin("menu", std::move(table));
}

}  // namespace framework
