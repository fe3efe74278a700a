#pragma once
// GTK menus built from the port's menu entries, shared by the tray, the menu bar and
// pop-up menus.
//
// Threads: UI thread only.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "port/menu.h"

namespace port::linux_port {

using MenuChosen = std::function<void(const std::string& id)>;

// Appends `entries` to `shell` (a GtkMenu or GtkMenuBar); choosing an entry calls
// `chosen` with its id. The widgets of entries with an id are filed in `widgets`.
void append_menu_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                         std::shared_ptr<MenuChosen> chosen, std::map<std::string, GtkWidget*>* widgets);

}  // namespace port::linux_port
