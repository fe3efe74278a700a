/*
 * Lists which windows, on pages of which origin, may call which plugin commands. Each row of
 * kGrantRows refers to the command and window arrays declared above it, and may name a scope by
 * number. A compile-time check walks the finished rows, so a misplaced or repeated entry stops the
 * build.
 */
#pragma once
// The access policy's grants as constant data: one row per plugin, every command of a row
// granted alike. Rows stand in plugin order and commands in byte order (checked at compile
// time); the builder turns each command into the key "plugin:<plugin>|<command>".
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "access/sorted_names.h"

namespace access_control::tables {

// A row holds a single origin and a plugin has a single row, so this table grants a plugin either
// to local pages or to the web host's pages, not to both.
enum class GrantOrigin {
  local,     // the program's own pages
  web_host,  // https pages of the service's web host at its default port
};

// A row owns nothing: its views and spans point at the constant arrays, which must therefore have
// static storage.
struct GrantRow {
  std::string_view plugin;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> windows;
  GrantOrigin origin;
  // Empty means the row names no scope, which stays distinct from a scope numbered 0.
  std::optional<uint64_t> scope_id;
};

// The number links the opener row to its scope values. The gate's scope_values skips a grant whose
// number has no entry in the policy's command_scopes, so the two sides must agree.
inline constexpr uint64_t kOpenUrlScopeId = 1;

inline constexpr std::string_view kMainWindow[] = {"main"};
// Used by the quorlets-engine row alone; the other rows name only the main window. The
// compile-time check does not look at window lists.
inline constexpr std::string_view kQuorletsWindows[] = {"quorlets-connect", "quorlets-engine"};

inline constexpr std::string_view kGrantedApp[] = {
    "bundle_type", "framework_version", "identifier", "name", "register_listener",
    "remove_listener", "supports_multiple_windows", "version"};
inline constexpr std::string_view kGrantedClipboard[] = {"read_text", "write_text"};
inline constexpr std::string_view kGrantedEvent[] = {"emit", "emit_to", "listen", "unlisten"};
// The same command name may stand in several rows, as "new" does here and under menu and tray,
// because the plugin is part of the key.
inline constexpr std::string_view kGrantedImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// Byte order puts `_` before lowercase letters, so "set_as_window_menu" comes before
// "set_as_windows_menu_for_nsapp". A name that is a prefix of another comes first, as "remove"
// does before "remove_at".
inline constexpr std::string_view kGrantedMenu[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
inline constexpr std::string_view kGrantedOpener[] = {"open_url"};
inline constexpr std::string_view kGrantedOvpage[] = {"put", "release"};
inline constexpr std::string_view kGrantedPath[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"};
inline constexpr std::string_view kGrantedQuorletsEngine[] = {"post"};
inline constexpr std::string_view kGrantedResources[] = {"close"};
inline constexpr std::string_view kGrantedSecure[] = {"confirm", "keychain_delete", "keychain_get", "keychain_set"};
inline constexpr std::string_view kGrantedTray[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
inline constexpr std::string_view kGrantedWebview[] = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};
inline constexpr std::string_view kGrantedWindow[] = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
    "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"};

// A new plugin needs its row at its sorted place, not at the end. The quorlets-engine row is the
// exception in both window list and origin, so the main window gets no grant for "post" from this
// table.
inline constexpr GrantRow kGrantRows[] = {
    {"app", kGrantedApp, kMainWindow, GrantOrigin::local, std::nullopt},
    {"clipboard-manager", kGrantedClipboard, kMainWindow, GrantOrigin::local, std::nullopt},
    {"event", kGrantedEvent, kMainWindow, GrantOrigin::local, std::nullopt},
    {"image", kGrantedImage, kMainWindow, GrantOrigin::local, std::nullopt},
    {"menu", kGrantedMenu, kMainWindow, GrantOrigin::local, std::nullopt},
    {"opener", kGrantedOpener, kMainWindow, GrantOrigin::local, kOpenUrlScopeId},
    {"ovpage", kGrantedOvpage, kMainWindow, GrantOrigin::local, std::nullopt},
    {"path", kGrantedPath, kMainWindow, GrantOrigin::local, std::nullopt},
    {"quorlets-engine", kGrantedQuorletsEngine, kQuorletsWindows, GrantOrigin::web_host, std::nullopt},
    {"resources", kGrantedResources, kMainWindow, GrantOrigin::local, std::nullopt},
    {"secure", kGrantedSecure, kMainWindow, GrantOrigin::local, std::nullopt},
    {"tray", kGrantedTray, kMainWindow, GrantOrigin::local, std::nullopt},
    {"webview", kGrantedWebview, kMainWindow, GrantOrigin::local, std::nullopt},
    {"window", kGrantedWindow, kMainWindow, GrantOrigin::local, std::nullopt},
};

// Each plugin is compared with the one before it, and the strict comparison rejects a repeated
// plugin as well as a misplaced one. The test for i > 0 comes first because row 0 has no
// predecessor to read.
constexpr bool grant_rows_well_formed() {
  for (size_t i = 0; i < std::size(kGrantRows); ++i) {
    if (i > 0 && !(kGrantRows[i - 1].plugin < kGrantRows[i].plugin)) return false;
    if (!is_strictly_ascending(kGrantRows[i].commands)) return false;
  }
  return true;
}

static_assert(grant_rows_well_formed(),
              "grant rows must stand in plugin order, their commands in byte order without repeats");

}  // namespace access_control::tables
