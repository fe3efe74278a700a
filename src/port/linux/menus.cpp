/*
 * Builds GTK menu items from a tree of menu entries and appends them to a shell, calling itself
 * for each submenu. A click runs from GTK's "activate" signal through on_activate to the one
 * callback that the items of the whole tree share. Each connected item carries its own record of
 * that callback and its id, so the caller's entries may go away once the menu is built.
 */
#include "port/linux/menus.h"

#include "port/linux/toolkit.h"

namespace port::linux_port {
namespace {

struct ChosenEntry {
  std::shared_ptr<MenuChosen> chosen;
  std::string id;
};

void on_activate(GtkMenuItem* item, gpointer data) {
  auto* entry = static_cast<ChosenEntry*>(data);
  (void)item;
  // Both the shared pointer and the function inside it may be empty; the click then does nothing.
  if (entry->chosen && *entry->chosen) (*entry->chosen)(entry->id);
}

GtkWidget* make_item(const MenuEntry& entry) {
  std::string text = valid_utf8(entry.text);
  switch (entry.kind) {
    case MenuEntryKind::separator: return gtk_separator_menu_item_new();
    case MenuEntryKind::check: {
      GtkWidget* item = gtk_check_menu_item_new_with_label(text.c_str());
      // GTK emits "activate" when this changes the state. The handler is connected only after
      // make_item returns, so an entry that starts checked does not report a click. Changing the
      // state later does call the callback.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      return item;
    }
    case MenuEntryKind::text:
    case MenuEntryKind::submenu: break;
  }
  return gtk_menu_item_new_with_label(text.c_str());
}

}  // namespace

void append_menu_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                         std::shared_ptr<MenuChosen> chosen, std::map<std::string, GtkWidget*>* widgets) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = make_item(entry);
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuEntryKind::submenu) {
      GtkWidget* submenu = gtk_menu_new();
      append_menu_entries(GTK_MENU_SHELL(submenu), entry.children, chosen, widgets);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else if (entry.kind != MenuEntryKind::separator) {
      // The signal connection owns the record, and GTK runs the deleter when the handler goes away
      // with its item.
      g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new ChosenEntry{chosen, entry.id},
                            [](gpointer data, GClosure*) { delete static_cast<ChosenEntry*>(data); },
                            GConnectFlags(0));
      if (!entry.accelerator.empty()) {
        guint key = 0;
        GdkModifierType modifiers{};
        // Text that does not parse leaves key at 0, and the item then shows no shortcut. This only
        // draws the shortcut beside the label; it binds no key.
        gtk_accelerator_parse(entry.accelerator.c_str(), &key, &modifiers);
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
        if (key != 0 && GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
      }
    }
    gtk_menu_shell_append(shell, item);
    gtk_widget_show_all(item);
    // The map borrows the widgets without a reference, and emplace keeps the first widget when an
    // id occurs twice.
    if (widgets && !entry.id.empty()) widgets->emplace(entry.id, item);
  }
}

}  // namespace port::linux_port
