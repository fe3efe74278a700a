// The tray plugin: tray icons made by pages, held as resources of the window whose page
// made them; the icon goes when the last resource holding it is closed or its window
// closes. The program's own tray icon is not a page's to change.
#include <filesystem>

#include "framework/builtin_plugins.h"
#include "framework/builtin_state.h"
#include "framework/core.h"
#include "framework/events.h"

namespace framework {
namespace {

// Sent to the window that made the tray, not to every window.
constexpr const char* kTrayEvent = "tray://event";

const char* kind_text(port::TrayIconEventKind kind) {
  switch (kind) {
    case port::TrayIconEventKind::click: return "click";
    case port::TrayIconEventKind::double_click: return "double_click";
    case port::TrayIconEventKind::enter: return "enter";
    case port::TrayIconEventKind::move: return "move";
    case port::TrayIconEventKind::leave: return "leave";
  }
  // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
  // when a kind is added without a text.
  return "click";
}

const char* button_text(port::MouseButton button) {
  switch (button) {
    case port::MouseButton::left: return "left";
    case port::MouseButton::right: return "right";
    case port::MouseButton::middle: return "middle";
  }
  return "left";
}

// The live page tray with this id (expired entries are dropped on the way).
std::shared_ptr<PageTray> page_tray_locked(BuiltinState& state, const std::string& id) {
  // The caller holds state.mutex, since this may erase from the map. The map refers to trays
  // weakly; the resources of the windows own them.
  auto found = state.page_trays.find(id);
  if (found == state.page_trays.end()) return nullptr;
  auto tray = found->second.lock();
  if (!tray) state.page_trays.erase(found);
  return tray;
}

// Takes the core's mutex while callers hold state.mutex, so the order is state first, then core.
// Code that holds the core's mutex must not go on to lock the state.
bool program_tray(const App& app, const std::string& id) {
  std::lock_guard<std::mutex> lock(app.core->mutex);
  return app.core->trays.count(id) > 0;
}

base::Result<std::shared_ptr<const port::Image>> image_locked(BuiltinState& state, const std::string& label,
                                                              ResourceId rid) {
  auto found = find_resource_locked(state, label, rid);
  if (!found) return base::fail(found.error());
  // A rid may name a resource of another type, such as a menu or a tray, so finding it isn't
  // enough. The shared pointer returned keeps the image alive after the lock is released.
  if (!(*found)->image) return base::fail("resource " + std::to_string(rid) + " is not an image");
  return (*found)->image;
}

base::Result<std::shared_ptr<MenuNode>> menu_locked(BuiltinState& state, const std::string& label, ResourceId rid) {
  auto found = find_resource_locked(state, label, rid);
  if (!found) return base::fail(found.error());
  auto menu = (*found)->menu;
  // Both kinds hold entries that can fill a tray menu; a node of another kind is refused.
  if (!menu || (menu->kind != MenuKind::menu && menu->kind != MenuKind::submenu)) {
    return base::fail("resource " + std::to_string(rid) + " is not a menu or submenu");
  }
  return menu;
}

base::Result<std::string> folder_arg(const CommandArgs& args, const std::string& key,
                                     const std::optional<std::string>& path) {
  // The empty string stands for "no folder" in the callers. A path that is given must pass the
  // test below, so "" and "icons" both fail as not absolute.
  if (!path) return std::string();
  std::error_code error;
  // The error_code overload reports a path that can't be examined as false instead of throwing.
  if (!std::filesystem::path(*path).is_absolute() || !std::filesystem::is_directory(*path, error)) {
    return base::fail(invalid_arg_text(args, key, "expected an absolute path of an existing folder"));
  }
  return *path;
}

base::Result<std::string> label_arg(const CommandArgs& args, const std::string& key) {
  auto text = optional_text_arg(args, key, kMaxLabelBytes);
  if (!text) return base::fail(text.error());
  // A missing text becomes the empty text, so callers treat the two alike.
  return text->value_or("");
}

// Builds the handlers the port calls for one page tray. They carry copies of the id and the
// owner's label plus a weak reference to the core, so they neither keep the application alive nor
// depend on the call that made the tray.
port::TrayCallbacks callbacks_for(const App& app, const std::string& id, const std::string& owner) {
  std::weak_ptr<AppCore> weak = app.core;
  port::TrayCallbacks callbacks;
  callbacks.menu_item_chosen = [weak, id, owner](const std::string& item) {
    auto core = weak.lock();
    if (!core) return;
    App app = app_of(core);
    // The menu is looked up at each choice, so one put in place by set_menu is used from then on.
    // The shared pointer keeps it alive after the block, and the lock is released before
    // menu_entry_chosen() runs.
    std::shared_ptr<MenuNode> menu;
    {
      BuiltinState& state = builtin_state(app);
      std::lock_guard<std::mutex> lock(state.mutex);
      if (auto tray = page_tray_locked(state, id)) menu = tray->menu;
    }
    if (menu) menu_entry_chosen(app, owner, menu, item);
  };
  callbacks.icon_event = [weak, id, owner](const port::TrayIconEvent& event) {
    auto core = weak.lock();
    if (!core) return;
    // A left click released on tray "tray-7" arrives as id "tray-7", kind "click", button "left",
    // state "up".
    base::Json payload{{"id", id},
                       {"kind", kind_text(event.kind)},
                       {"button", button_text(event.button)},
                       {"state", event.state == port::ButtonState::down ? "down" : "up"}};
    (void)emit_to(app_of(core), owner, kTrayEvent, payload);
  };
  return callbacks;
}

// Reads and checks every argument before taking the lock, then resolves the resources, claims the
// id, makes the icon and records it under one lock. No other call can take the same id in between.
base::Result<base::Json> new_tray(Invoke& call, const CommandArgs& args) {
  auto id = optional_text_arg(args, "id");
  if (!id) return base::fail(id.error());
  // The result holds an optional: an absent id passes and gets a default further down, while an
  // empty one is refused.
  if (*id && ((*id)->empty() || (*id)->size() > kMaxLabelBytes)) {
    return base::fail(invalid_arg_text(args, "id", "expected a text of 1 to 1024 bytes"));
  }
  auto tooltip = label_arg(args, "tooltip");
  if (!tooltip) return base::fail(tooltip.error());
  auto title = label_arg(args, "title");
  if (!title) return base::fail(title.error());
  auto left_click = optional_bool_arg(args, "show_menu_on_left_click", true);
  if (!left_click) return base::fail(left_click.error());
  auto as_template = optional_bool_arg(args, "icon_as_template", false);
  if (!as_template) return base::fail(as_template.error());
  auto folder_text = optional_text_arg(args, "temp_dir_path");
  if (!folder_text) return base::fail(folder_text.error());
  auto folder = folder_arg(args, "temp_dir_path", *folder_text);
  if (!folder) return base::fail(folder.error());
  auto icon_rid = optional_rid_arg(args, "icon");
  if (!icon_rid) return base::fail(icon_rid.error());
  auto menu_rid = optional_rid_arg(args, "menu");
  if (!menu_rid) return base::fail(menu_rid.error());

  BuiltinState& state = builtin_state(call.app);
  std::unique_lock<std::mutex> lock(state.mutex);
  std::shared_ptr<const port::Image> icon;
  // One star gives the optional, two give the rid itself; without a rid the icon stays null.
  if (*icon_rid) {
    auto image = image_locked(state, call.window_label, **icon_rid);
    if (!image) return base::fail(image.error());
    icon = *image;
  }
  std::shared_ptr<MenuNode> menu;
  if (*menu_rid) {
    auto found = menu_locked(state, call.window_label, **menu_rid);
    if (!found) return base::fail(found.error());
    menu = *found;
  }
  // Resources are released with their window, so one recorded for a window that no longer exists
  // would have nothing to close it.
  if (!native_window(*call.app.core, call.window_label)) return base::fail("window not found: " + call.window_label);
  // Taken before the id check because the default id is made from it: rid 7 gives "tray-7". A
  // refusal below merely leaves a gap in the numbers.
  ResourceId rid = state.next_rid++;
  std::string tray_id = id->value_or("tray-" + std::to_string(rid));
  // Checks both tables, since page trays and the program's own are kept apart. A default id is
  // checked too, as a page may have chosen "tray-7" itself.
  if (page_tray_locked(state, tray_id) || program_tray(call.app, tray_id)) {
    return base::fail("a tray icon with the id `" + tray_id + "` exists already");
  }
  port::TrayOptions options;
  // An icon file goes to the page's folder only once the port knows it.
  if (folder->empty() && icon) options.image = *icon;
  options.tooltip = *tooltip;
  options.show_menu_on_left_click = *left_click;
  if (menu) options.menu = menu_entries(*menu);
  // Still under the lock: a menu choice handled on another thread waits there until the tray is
  // recorded. When the port fails, nothing has been recorded yet.
  auto made = port::create_tray(options, callbacks_for(call.app, tray_id, call.window_label));
  if (!made) return base::fail(made.error());
  auto tray = std::make_shared<PageTray>();
  tray->id = tray_id;
  tray->owner = call.window_label;
  tray->native = *made;
  tray->menu = menu;
  tray->icon_as_template = *as_template;
  tray->show_menu_on_left_click = *left_click;
  tray->temp_dir_path = *folder;
  // This resource owns the tray. The entry in page_trays only finds it by id and expires with the
  // last owner.
  state.resources[call.window_label][rid] = Resource{nullptr, nullptr, tray};
  state.page_trays[tray_id] = tray;
  // The remaining port calls need just the local copies, so they run without the lock.
  lock.unlock();
  // The folder comes first, so that the icon set next is written there. The results are dropped
  // because the tray exists by now and the page needs its rid to manage it.
  if (!folder->empty()) {
    (void)port::set_tray_icon_folder(*made, *folder);
    if (icon) (void)port::set_tray_icon(*made, *icon);
  }
  if (!title->empty()) (void)port::set_tray_title(*made, *title);
  // The rid serves the commands that change the tray; the id serves get_by_id and remove_by_id.
  return base::Json{{"rid", rid}, {"id", tray_id}};
}

// Runs `change` with the named tray under the lock; the port work it returns runs after.
using TrayChange = std::function<base::Result<std::function<base::Result<void>()>>(
    BuiltinState&, Invoke&, const CommandArgs&, const std::shared_ptr<PageTray>&)>;

// Wraps a change into a command in two phases. Under the lock it finds the tray, lets `change`
// check its arguments, update the record and return the port work; after the lock is released it
// runs that work. A failure in the first phase means the port isn't called.
BuiltinCommand on_tray(TrayChange change) {
  return {true, [change](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
            std::function<base::Result<void>()> work;
            {
              BuiltinState& state = builtin_state(call.app);
              std::lock_guard<std::mutex> lock(state.mutex);
              auto rid = rid_arg(args, "rid");
              if (!rid) return base::fail(rid.error());
              // The lookup uses the calling window's label. A window that didn't make the tray
              // first gets a rid of its own through get_by_id.
              auto found = find_resource_locked(state, call.window_label, *rid);
              if (!found) return base::fail(found.error());
              if (!(*found)->tray) return base::fail("resource " + std::to_string(*rid) + " is not a tray icon");
              // Runs with state.mutex held, and a std::mutex can't be locked twice by one thread,
              // so `change` must not lock it again.
              auto planned = change(state, call, args, (*found)->tray);
              if (!planned) return base::fail(planned.error());
              work = std::move(*planned);
            }
            // An empty function means the record was all there was to change.
            if (work) {
              auto done = work();
              if (!done) return base::fail(done.error());
            }
            return base::Json(nullptr);
          }};
}

using Work = std::function<base::Result<void>()>;

// Plans the icon change without touching the tray. The image is copied while the lock is held, so
// the work stays valid if the page closes the image resource meanwhile. Without an icon argument
// the port gets an empty optional.
base::Result<Work> set_icon(BuiltinState& state, Invoke& call, const CommandArgs& args,
                            const std::shared_ptr<PageTray>& tray) {
  auto icon_rid = optional_rid_arg(args, "icon");
  if (!icon_rid) return base::fail(icon_rid.error());
  std::optional<port::Image> image;
  if (*icon_rid) {
    auto found = image_locked(state, call.window_label, **icon_rid);
    if (!found) return base::fail(found.error());
    image = **found;
  }
  port::TrayId native = tray->native;
  return Work([native, image] { return port::set_tray_icon(native, image); });
}

// Stores the flag and passes `then` through unchanged. If the flag is missing or wrong, `then` is
// dropped with the error, so the work it holds isn't run.
base::Result<Work> with_template(const CommandArgs& args, const std::shared_ptr<PageTray>& tray, Work then) {
  auto as_template = bool_arg(args, "as_template");
  if (!as_template) return base::fail(as_template.error());
  // Template icons are a macOS notion: kept, so the page reads back what it set.
  tray->icon_as_template = *as_template;
  return then;
}

// set_tooltip and set_title: a text (or null, the empty text) handed to the port.
TrayChange label_setter(const char* key, base::Result<void> (*apply)(port::TrayId, const std::string&)) {
  // `key` is kept as a bare pointer and read at each call, so it must outlive the command table;
  // the callers pass string literals.
  return [key, apply](BuiltinState&, Invoke&, const CommandArgs& args,
                      const std::shared_ptr<PageTray>& tray) -> base::Result<Work> {
    auto text = label_arg(args, key);
    if (!text) return base::fail(text.error());
    port::TrayId native = tray->native;
    // Holds the native id and the text by value, so nothing of the tray is read once the lock is
    // gone.
    return Work([native, apply, text = *text] { return apply(native, text); });
  };
}

}  // namespace

// Fills the command table. new, get_by_id and remove_by_id do their own locking; the other
// commands go through on_tray() and need a rid that new or get_by_id returned to the same window.
Plugin tray_plugin() {
  std::map<std::string, BuiltinCommand> table;
  table["new"] = {true, new_tray};
  table["get_by_id"] = {true, [](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
                          auto id = text_arg(args, "id");
                          if (!id) return base::fail(id.error());
                          BuiltinState& state = builtin_state(call.app);
                          std::lock_guard<std::mutex> lock(state.mutex);
                          auto tray = page_tray_locked(state, *id);
                          // An unknown id is answered with null, not an error. The program's own
                          // trays give null as well, because only page trays are searched.
                          if (!tray) return base::Json(nullptr);
                          // A window that already holds the tray gets its existing rid back, so
                          // repeated calls don't pile up resources.
                          for (auto& [rid, resource] : state.resources[call.window_label]) {
                            if (resource.tray == tray) return base::Json{{"rid", rid}, {"id", *id}};
                          }
                          // Another window becomes a further owner, so the icon then stays until
                          // both windows have let go of it.
                          ResourceId rid = add_resource_locked(state, call.window_label, Resource{nullptr, nullptr, tray});
                          return base::Json{{"rid", rid}, {"id", *id}};
                        }};
  table["remove_by_id"] = {true, [](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
                             auto id = text_arg(args, "id");
                             if (!id) return base::fail(id.error());
                             // Declared outside the locked block so that the last references to
                             // the tray are released after the mutex. Destroying them inside would
                             // do the tray's clean-up under the lock.
                             std::vector<Resource> dropped;
                             {
                               BuiltinState& state = builtin_state(call.app);
                               std::lock_guard<std::mutex> lock(state.mutex);
                               auto tray = page_tray_locked(state, *id);
                               if (!tray) {
                                 // Tells a tray that the page may not touch from one that doesn't
                                 // exist; both fail.
                                 if (program_tray(call.app, *id)) {
                                   return base::fail("the tray icon `" + *id + "` is the program's own, not a page's");
                                 }
                                 return base::fail("tray icon not found: " + *id);
                               }
                               // Goes through every window, not just the caller's: one resource
                               // left elsewhere would keep the icon alive.
                               for (auto& [label, resources] : state.resources) {
                                 std::erase_if(resources, [&](auto& entry) {
                                   if (entry.second.tray != tray) return false;
                                   // Moved out before the entry is erased, so erasing it doesn't
                                   // destroy the tray.
                                   dropped.push_back(std::move(entry.second));
                                   return true;
                                 });
                               }
                               // Frees the id under the same lock, without waiting for a later
                               // lookup to drop the expired entry.
                               state.page_trays.erase(*id);
                             }
                             return base::Json(nullptr);
                           }};
  table["set_icon"] = on_tray(set_icon);
  table["set_icon_as_template"] = on_tray([](BuiltinState&, Invoke&, const CommandArgs& args,
                                             const std::shared_ptr<PageTray>& tray) {
    // The null work makes on_tray() skip the port, as only the record changes.
    return with_template(args, tray, nullptr);
  });
  table["set_icon_with_as_template"] = on_tray([](BuiltinState& state, Invoke& call, const CommandArgs& args,
                                                  const std::shared_ptr<PageTray>& tray) -> base::Result<Work> {
    // Planning the icon first is harmless if the flag then fails: set_icon() has only prepared
    // work, and that work is not run.
    auto icon = set_icon(state, call, args, tray);
    if (!icon) return base::fail(icon.error());
    return with_template(args, tray, *icon);
  });
  table["set_menu"] = on_tray([](BuiltinState& state, Invoke& call, const CommandArgs& args,
                                 const std::shared_ptr<PageTray>& tray) -> base::Result<Work> {
    auto menu_rid = optional_rid_arg(args, "menu");
    if (!menu_rid) return base::fail(menu_rid.error());
    std::shared_ptr<MenuNode> menu;
    if (*menu_rid) {
      auto found = menu_locked(state, call.window_label, **menu_rid);
      if (!found) return base::fail(found.error());
      menu = *found;
    }
    // The record holds the menu's nodes, which the choice handler in callbacks_for() looks up
    // later. Replacing it here makes new choices go to the new menu.
    tray->menu = menu;
    port::TrayId native = tray->native;
    // Without a menu the port gets an empty list. The entries are built under the lock, and the
    // work carries its own copy.
    auto entries = menu ? menu_entries(*menu) : std::vector<port::MenuEntry>{};
    return Work([native, entries] { return port::set_tray_menu(native, entries); });
  });
  table["set_tooltip"] = on_tray(label_setter("tooltip", port::set_tray_tooltip));
  table["set_title"] = on_tray(label_setter("title", port::set_tray_title));
  table["set_visible"] = on_tray([](BuiltinState&, Invoke&, const CommandArgs& args,
                                    const std::shared_ptr<PageTray>& tray) -> base::Result<Work> {
    auto visible = bool_arg(args, "visible");
    if (!visible) return base::fail(visible.error());
    // Visibility goes straight to the port and isn't kept in the tray's record.
    port::TrayId native = tray->native;
    return Work([native, shown = *visible] { return port::set_tray_visible(native, shown); });
  });
  table["set_temp_dir_path"] = on_tray([](BuiltinState&, Invoke&, const CommandArgs& args,
                                          const std::shared_ptr<PageTray>& tray) -> base::Result<Work> {
    auto path = optional_text_arg(args, "path");
    if (!path) return base::fail(path.error());
    auto folder = folder_arg(args, "path", *path);
    if (!folder) return base::fail(folder.error());
    // With no path this is the empty string, which is also what the port is given.
    tray->temp_dir_path = *folder;
    port::TrayId native = tray->native;
    return Work([native, where = *folder] { return port::set_tray_icon_folder(native, where); });
  });
  table["set_show_menu_on_left_click"] = on_tray([](BuiltinState&, Invoke&, const CommandArgs& args,
                                                    const std::shared_ptr<PageTray>& tray) -> base::Result<Work> {
    auto on_left = bool_arg(args, "on_left_click");
    if (!on_left) return base::fail(on_left.error());
    // The record is updated under the lock before the port is told.
    tray->show_menu_on_left_click = *on_left;
    port::TrayId native = tray->native;
    return Work([native, show = *on_left] { return port::set_tray_show_menu_on_left_click(native, show); });
  });
  return builtin_plugin("tray", std::move(table));
}

}  // namespace framework
