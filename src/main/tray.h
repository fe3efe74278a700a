#pragma once
// The tray icon "main" with its six-item menu, the attention count the dashboard shows
// in its tooltip and first item, and what choosing an item or clicking the icon does.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/lockable.h"
#include "base/result.h"
#include "framework/app.h"
#include "framework/tray.h"
#include "port/tray.h"

namespace shell {

inline constexpr const char* kTrayId = "main";
inline constexpr std::string_view kTrayTooltip = "Orvantide";
inline constexpr std::string_view kOpenItemText = "Open Orvantide";
// Between the name and the count: a space, U+00B7 MIDDLE DOT and a space.
inline constexpr std::string_view kAttentionSeparator = " \xC2\xB7 ";
inline constexpr std::uint32_t kAttentionShownLimit = 999;
inline constexpr const char* kZytStateEvent = "zyt://state";

struct TrayMenuEntry {
  std::string_view id;
  std::string_view text;
};

// In menu order; no separators.
inline constexpr TrayMenuEntry kTrayMenu[] = {
    {"open", kOpenItemText},
    {"window-picker", "Find a window"},
    {"zyt", "Open zyt"},
    {"restart", "Restart zyt"},
    {"diagnostics", "Export diagnostics"},
    {"quit", "Quit"},
};

struct TrayState {
  framework::MenuItem open_item;            // the item in the menu itself
  base::Lockable<std::uint32_t> attention;  // the count last shown
};

// "<name>" when `count` is 0, else "<name> · <count capped at 999> waiting".
std::string attention_text(std::string_view name, std::uint32_t count);

// Makes the six items and the menu, registers TrayState, then builds the icon (default
// window icon, tooltip "Orvantide", the menu on a right click only). The error is the
// framework's, unchanged.
base::Result<void> build_shell_tray(const framework::App& app);

// The menu: "open" and "zyt" show the main window and switch the dashboard's view,
// "restart" asks the runtime for a safe restart off the UI thread and tells the outcome
// as zyt://state, "window-picker" opens the picker, "diagnostics" exports the journal,
// "quit" records the intent, lets go of the runtime and exits with 0.
void on_tray_menu(framework::App& app, const std::string& item_id);

// A left click, when the button comes up, shows the main window; nothing else does.
void on_tray_icon_click(framework::TrayIcon& tray, const port::TrayIconEvent& event);

// Shows the dashboard's waiting count in the tooltip and the "open" item; a count equal
// to the one shown changes nothing.
void tray_set_attention(const framework::App& app, std::uint32_t count);

}  // namespace shell
