// The tray icon as a StatusNotifierItem through libayatana-appindicator. The indicator
// protocol has no clicks of its own: the host opens the menu on a click, and a middle
// click (the secondary activation) chooses the menu's first item, so the first item
// carries what a left click does on other desktops.
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <map>
#include <vector>
#include <memory>

#include "port/linux/image_pixbuf.h"
#include "port/linux/menus.h"
#include "port/linux/toolkit.h"
#include "port/linux/tray_host.h"
#include "port/tray.h"

namespace port {
namespace {

inline constexpr const char* kFallbackIconName = "application-x-executable";

struct LinuxTray {
  TrayId id = 0;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*> items;
  TrayCallbacks callbacks;
  std::filesystem::path icon_folder;  // private folder of the icon file; empty when none
  std::filesystem::path icon_parent;  // where icon folders are made; empty: the temporary folder
  std::string tooltip;
};

struct TrayTable {
  std::map<TrayId, std::unique_ptr<LinuxTray>> trays;
  TrayId last_id = 0;
};

TrayTable& tray_table() {
  static TrayTable* table = new TrayTable;
  return *table;
}

base::Result<LinuxTray*> existing_tray(TrayId id, const char* operation) {
  auto on_ui = linux_port::require_ui_thread(operation);
  if (!on_ui) return base::fail(on_ui.error());
  auto found = tray_table().trays.find(id);
  if (found == tray_table().trays.end()) return base::fail("no tray " + std::to_string(id));
  return found->second.get();
}

// Icon folders are removed with their trays, or when the process ends normally.
std::vector<std::filesystem::path>& icon_folders() {
  static auto* folders = new std::vector<std::filesystem::path>;
  return *folders;
}

void remove_icon_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::erase(icon_folders(), folder);
}

void keep_icon_folder(const std::filesystem::path& folder) {
  static const bool cleaned_at_exit = std::atexit([] {
    for (const auto& each : icon_folders()) {
      std::error_code ignored;
      std::filesystem::remove_all(each, ignored);
    }
  }) == 0;
  (void)cleaned_at_exit;
  icon_folders().push_back(folder);
}

// The indicator takes icons by name from a theme folder, so the image becomes a file in
// a folder of the tray's own (mode 0700).
std::filesystem::path write_icon(const Image& image, TrayId id, const std::filesystem::path& parent,
                                 std::string& icon_name) {
  GdkPixbuf* pixbuf = linux_port::pixbuf_from_image(image);
  if (!pixbuf) return {};
  std::filesystem::path folder;
  if (parent.empty()) {
    if (gchar* made = g_dir_make_tmp("orvantide-tray-XXXXXX", nullptr)) {
      folder = made;
      g_free(made);
    }
  } else {
    std::string pattern = (parent / "orvantide-tray-XXXXXX").string();
    if (g_mkdtemp_full(pattern.data(), 0700)) folder = pattern;
  }
  if (!folder.empty()) {
    icon_name = "orvantide-tray-" + std::to_string(getpid()) + "-" + std::to_string(id);
    std::filesystem::path file = folder / (icon_name + ".png");
    if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr)) {
      keep_icon_folder(folder);
    } else {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      folder.clear();
    }
  }
  g_object_unref(pixbuf);
  return folder;
}

// Fills the tray's menu anew from `entries`.
void fill_menu(LinuxTray& tray, const std::vector<TrayMenuItem>& entries) {
  if (tray.menu) {
    gtk_widget_destroy(tray.menu);
    g_object_unref(tray.menu);
  }
  tray.items.clear();
  tray.menu = gtk_menu_new();
  g_object_ref_sink(tray.menu);
  TrayId id = tray.id;
  auto chosen = std::make_shared<linux_port::MenuChosen>([id](const std::string& item) {
    auto found = tray_table().trays.find(id);
    if (found == tray_table().trays.end()) return;
    auto report = found->second->callbacks.menu_item_chosen;
    if (report) report(item);
  });
  linux_port::append_menu_entries(GTK_MENU_SHELL(tray.menu), entries, chosen, &tray.items);
  app_indicator_set_menu(tray.indicator, GTK_MENU(tray.menu));
  // The secondary activation (a middle click) chooses the first plain item.
  for (const TrayMenuItem& entry : entries) {
    if (entry.kind != MenuEntryKind::text) continue;
    auto widget = tray.items.find(entry.id);
    if (widget != tray.items.end()) app_indicator_set_secondary_activate_target(tray.indicator, widget->second);
    break;
  }
}

// Shows `image` (or the generic icon) as the tray's icon.
void show_icon(LinuxTray& tray, const std::optional<Image>& image) {
  std::filesystem::path old_folder = tray.icon_folder;
  std::string icon_name = kFallbackIconName;
  tray.icon_folder.clear();
  if (image) tray.icon_folder = write_icon(*image, tray.id, tray.icon_parent, icon_name);
  if (tray.icon_folder.empty()) icon_name = kFallbackIconName;
  if (!tray.icon_folder.empty()) app_indicator_set_icon_theme_path(tray.indicator, tray.icon_folder.c_str());
  app_indicator_set_icon_full(tray.indicator, icon_name.c_str(), tray.tooltip.c_str());
  if (!old_folder.empty()) remove_icon_folder(old_folder);
}

}  // namespace

base::Result<TrayId> create_tray(const TrayOptions& options, TrayCallbacks callbacks) {
  auto on_ui = linux_port::require_ui_thread("create_tray");
  if (!on_ui) return base::fail(on_ui.error());
  if (!linux_port::toolkit_ready()) return base::fail(linux_port::kNoDisplayText);
  // The indicator library fetches the session bus and watches for the tray host at once,
  // both asynchronously, and uses the bus when the host appears without checking it has
  // it yet: with a host already there and a busy machine, the watch could win, and the
  // indicator would never register. A bus connected before it starts leaves the fetch
  // nothing to wait for. Kept for the process's life, as the bus singleton must be.
  static GDBusConnection* session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  (void)session_bus;
  linux_port::follow_tray_host();

  auto tray = std::make_unique<LinuxTray>();
  tray->id = ++tray_table().last_id;
  tray->callbacks = std::move(callbacks);

  std::string icon_name = kFallbackIconName;
  if (options.image) tray->icon_folder = write_icon(*options.image, tray->id, {}, icon_name);
  if (tray->icon_folder.empty()) icon_name = kFallbackIconName;

  const char* program = g_get_prgname();
  std::string indicator_id = std::string(program ? program : "orvantide") + "-" + std::to_string(tray->id);
  tray->indicator = tray->icon_folder.empty()
                        ? app_indicator_new(indicator_id.c_str(), icon_name.c_str(),
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                        : app_indicator_new_with_path(indicator_id.c_str(), icon_name.c_str(),
                                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                      tray->icon_folder.c_str());
  tray->tooltip = linux_port::valid_utf8(options.tooltip);
  app_indicator_set_title(tray->indicator, tray->tooltip.c_str());
  app_indicator_set_icon_full(tray->indicator, icon_name.c_str(), tray->tooltip.c_str());

  fill_menu(*tray, options.menu);
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);

  TrayId id = tray->id;
  tray_table().trays.emplace(id, std::move(tray));
  return id;
}

base::Result<void> set_tray_tooltip(TrayId id, const std::string& tooltip) {
  auto tray = existing_tray(id, "set_tray_tooltip");
  if (!tray) return base::fail(tray.error());
  (*tray)->tooltip = linux_port::valid_utf8(tooltip);
  app_indicator_set_title((*tray)->indicator, (*tray)->tooltip.c_str());
  const gchar* icon = app_indicator_get_icon((*tray)->indicator);
  std::string icon_name = icon ? icon : kFallbackIconName;
  app_indicator_set_icon_full((*tray)->indicator, icon_name.c_str(), (*tray)->tooltip.c_str());
  return base::ok();
}

base::Result<void> set_tray_menu_item_text(TrayId id, const std::string& item_id, const std::string& text) {
  auto tray = existing_tray(id, "set_tray_menu_item_text");
  if (!tray) return base::fail(tray.error());
  auto item = (*tray)->items.find(item_id);
  if (item == (*tray)->items.end()) return base::fail("no tray menu item " + item_id);
  gtk_menu_item_set_label(GTK_MENU_ITEM(item->second), linux_port::valid_utf8(text).c_str());
  return base::ok();
}

base::Result<void> remove_tray(TrayId id) {
  auto tray = existing_tray(id, "remove_tray");
  if (!tray) return base::fail(tray.error());
  LinuxTray* gone = *tray;
  app_indicator_set_status(gone->indicator, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(gone->indicator);
  gtk_widget_destroy(gone->menu);
  g_object_unref(gone->menu);
  if (!gone->icon_folder.empty()) remove_icon_folder(gone->icon_folder);
  tray_table().trays.erase(id);
  return base::ok();
}

base::Result<void> set_tray_icon(TrayId id, const std::optional<Image>& image) {
  auto tray = existing_tray(id, "set_tray_icon");
  if (!tray) return base::fail(tray.error());
  show_icon(**tray, image);
  return base::ok();
}

base::Result<void> set_tray_title(TrayId id, const std::string& title) {
  auto tray = existing_tray(id, "set_tray_title");
  if (!tray) return base::fail(tray.error());
  std::string text = linux_port::valid_utf8(title);
  app_indicator_set_label((*tray)->indicator, text.c_str(), "");
  return base::ok();
}

base::Result<void> set_tray_visible(TrayId id, bool visible) {
  auto tray = existing_tray(id, "set_tray_visible");
  if (!tray) return base::fail(tray.error());
  app_indicator_set_status((*tray)->indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return base::ok();
}

base::Result<void> set_tray_menu(TrayId id, const std::vector<TrayMenuItem>& menu) {
  auto tray = existing_tray(id, "set_tray_menu");
  if (!tray) return base::fail(tray.error());
  fill_menu(**tray, menu);
  return base::ok();
}

base::Result<void> set_tray_show_menu_on_left_click(TrayId id, bool) {
  // The indicator protocol leaves clicks to the host, which always opens the menu.
  auto tray = existing_tray(id, "set_tray_show_menu_on_left_click");
  if (!tray) return base::fail(tray.error());
  return base::ok();
}

base::Result<void> set_tray_icon_folder(TrayId id, const std::string& folder) {
  auto tray = existing_tray(id, "set_tray_icon_folder");
  if (!tray) return base::fail(tray.error());
  (*tray)->icon_parent = folder;
  return base::ok();
}

}  // namespace port
