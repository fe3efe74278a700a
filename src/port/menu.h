#pragma once
// A menu as the desktop shows it: the tray's menu, a window's menu bar, a pop-up menu.
#include <string>
#include <vector>

namespace port {

enum class MenuEntryKind { text, check, separator, submenu };

struct MenuEntry {
  std::string id;  // reported back when chosen
  std::string text;
  bool enabled = true;
  MenuEntryKind kind = MenuEntryKind::text;
  bool checked = false;         // check entries
  std::string accelerator;      // shown beside the text ("Ctrl+Q"); empty: none
  std::vector<MenuEntry> children;  // submenus
};

}  // namespace port
