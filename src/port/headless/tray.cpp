// Headless tray: the icon and its menu as records; a test chooses items and clicks.
#include "port/headless/desktop.h"

namespace port::headless {
namespace {

// Removed trays stay in the map with a flag, so both cases count as not found. The caller must
// hold the desktop lock and use the pointer only while holding it.
TraySlot* live_tray_locked(Desktop& d, TrayId id) {
  auto found = d.trays.find(id);
  if (found == d.trays.end() || found->second.record.removed) return nullptr;
  return &found->second;
}

// Runs `use` on the loop with the live tray's callbacks, copied out of the lock.
void with_tray_callbacks(TrayId id, std::function<void(TrayCallbacks&)> use) {
  queue_task([id, use = std::move(use)] {
    TrayCallbacks callbacks;
    {
      Desktop& d = desktop();
      std::lock_guard<std::mutex> lock(d.mutex);
      TraySlot* slot = live_tray_locked(d, id);
      // The tray may have been removed between queueing and running, in which case the event is
      // dropped quietly.
      if (!slot) return;
      // The copy lets the callback run unlocked, so it can call functions such as
      // set_tray_tooltip, which take the same mutex. It also keeps the callbacks alive if the tray
      // is changed meanwhile.
      callbacks = slot->callbacks;
    }
    use(callbacks);
  });
}

}  // namespace

// Returns copies, removed trays included, so a test can still inspect an icon after remove_tray by
// its `removed` flag.
std::vector<TrayRecord> trays() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  std::vector<TrayRecord> all;
  for (auto& [id, slot] : d.trays) all.push_back(slot.record);
  return all;
}

// Returns before the callback runs, since that happens in a queued task. The item id is passed on
// as given, without a check that the menu holds such an item.
void choose_tray_item(TrayId id, std::string item_id) {
  with_tray_callbacks(id, [item_id = std::move(item_id)](TrayCallbacks& callbacks) {
    if (callbacks.menu_item_chosen) callbacks.menu_item_chosen(item_id);
  });
}

void fire_tray_icon_event(TrayId id, TrayIconEvent event) {
  with_tray_callbacks(id, [event](TrayCallbacks& callbacks) {
    if (callbacks.icon_event) callbacks.icon_event(event);
  });
}

}  // namespace port::headless

namespace port {

using headless::desktop;
using headless::Desktop;

base::Result<TrayId> create_tray(const TrayOptions& options, TrayCallbacks callbacks) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "create_tray")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "create_tray")) return base::fail(*failure);
  // Taken after both checks, so a refused call uses up no id.
  TrayId id = d.next_tray++;
  headless::TraySlot slot;
  slot.record.id = id;
  // Keeps the options as they were at creation. The fields filled next start from the same values,
  // but they are what the setters change later, so the two may drift apart.
  slot.record.options = options;
  slot.record.tooltip = options.tooltip;
  slot.record.menu = options.menu;
  slot.record.icon = options.image;
  slot.record.show_menu_on_left_click = options.show_menu_on_left_click;
  // Moved in before the slot itself is moved into the map; from then on the map owns the
  // callbacks.
  slot.callbacks = std::move(callbacks);
  d.trays.emplace(id, std::move(slot));
  headless::record_locked(d, "create_tray " + std::to_string(id) + " " + options.tooltip);
  return id;
}

base::Result<void> set_tray_tooltip(TrayId id, const std::string& tooltip) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "set_tray_tooltip")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "set_tray_tooltip")) return base::fail(*failure);
  auto* slot = headless::live_tray_locked(d, id);
  // The not-found check follows the scripted failure, so a scripted failure is reported even for
  // an id that does not exist.
  if (!slot) return base::fail("no such tray icon");
  slot->record.tooltip = tooltip;
  headless::record_locked(d, "set_tray_tooltip " + std::to_string(id) + " " + tooltip);
  return base::ok();
}

base::Result<void> set_tray_menu_item_text(TrayId id, const std::string& item_id, const std::string& text) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "set_tray_menu_item_text")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "set_tray_menu_item_text")) return base::fail(*failure);
  auto* slot = headless::live_tray_locked(d, id);
  if (!slot) return base::fail("no such tray icon");
  // Changes the first item with this id and stops. The record is written only on a match, so an
  // unknown item leaves neither a change nor a line.
  for (auto& item : slot->record.menu) {
    if (item.id == item_id) {
      item.text = text;
      headless::record_locked(d, "set_tray_menu_item_text " + std::to_string(id) + " " + item_id + " " + text);
      return base::ok();
    }
  }
  return base::fail("no such menu item");
}

// Consults no scripted failure; it fails only on the wrong thread or for a tray that is not live.
// A second removal of the same id therefore fails.
base::Result<void> remove_tray(TrayId id) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "remove_tray")) return base::fail(*wrong);
  auto* slot = headless::live_tray_locked(d, id);
  if (!slot) return base::fail("no such tray icon");
  // The slot stays in the map so that trays() can still show it. The flag alone makes
  // live_tray_locked refuse it, which also silences events already queued for it.
  slot->record.removed = true;
  headless::record_locked(d, "remove_tray " + std::to_string(id));
  return base::ok();
}

namespace {

// The common frame of a tray operation: thread check, scripted failure, live tray, then
// `change` under the lock.
template <class Change>
base::Result<void> tray_operation(const std::string& name, TrayId id, const std::string& detail, Change change) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, name)) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, name)) return base::fail(*failure);
  auto* slot = headless::live_tray_locked(d, id);
  if (!slot) return base::fail("no such tray icon");
  // Runs before the function returns, so the callers' lambdas may capture their arguments by
  // reference. It runs under the desktop lock and must not call anything that takes it.
  change(slot->record);
  // Empty detail adds no trailing space: a title of "Mail" on tray 3 gives "set_tray_title 3
  // Mail", and an empty title gives "set_tray_title 3".
  headless::record_locked(d, name + " " + std::to_string(id) + (detail.empty() ? "" : " " + detail));
  return base::ok();
}

}  // namespace

base::Result<void> set_tray_icon(TrayId id, const std::optional<Image>& image) {
  // Only the size is recorded, such as "16x16" for a 16 by 16 image, or "none" when the icon is
  // taken away. The image itself goes into the tray's record.
  std::string detail = image ? std::to_string(image->width) + "x" + std::to_string(image->height) : "none";
  return tray_operation("set_tray_icon", id, detail, [&](headless::TrayRecord& r) { r.icon = image; });
}

base::Result<void> set_tray_title(TrayId id, const std::string& title) {
  return tray_operation("set_tray_title", id, title, [&](headless::TrayRecord& r) { r.title = title; });
}

base::Result<void> set_tray_visible(TrayId id, bool visible) {
  return tray_operation("set_tray_visible", id, visible ? "true" : "false",
                        [&](headless::TrayRecord& r) { r.visible = visible; });
}

base::Result<void> set_tray_menu(TrayId id, const std::vector<TrayMenuItem>& menu) {
  // Replaces the whole menu and records just the number of items; set_tray_menu_item_text searches
  // the new list from then on.
  return tray_operation("set_tray_menu", id, std::to_string(menu.size()),
                        [&](headless::TrayRecord& r) { r.menu = menu; });
}

base::Result<void> set_tray_show_menu_on_left_click(TrayId id, bool show) {
  // Changes the stored setting only; fire_tray_icon_event delivers clicks whatever its value.
  return tray_operation("set_tray_show_menu_on_left_click", id, show ? "true" : "false",
                        [&](headless::TrayRecord& r) { r.show_menu_on_left_click = show; });
}

base::Result<void> set_tray_icon_folder(TrayId id, const std::string& folder) {
  return tray_operation("set_tray_icon_folder", id, folder, [&](headless::TrayRecord& r) { r.icon_folder = folder; });
}

}  // namespace port
