/*
 * Holds, as constant tables, the commands of each plugin and the permissions its default set
 * gathers. The small arrays come first and the rows of kManifestRows point into them through
 * spans, so the rows copy no text and depend on the arrays' static storage. Commands are spelled
 * with underscores and permissions with hyphens: the command emit_to stands in a default set as
 * allow-emit-to. Two constexpr functions then walk the finished rows, and static_assert stops the
 * build when order or uniqueness is broken. The opener's URL patterns are also read directly by
 * the open_url scope check.
 */
#pragma once
// The catalog's content as constant data: one row per manifest, in catalog order. Every
// command named here yields an allow- and a deny- permission; the builder expands them.
// Command lists are in byte order (checked at compile time); default sets keep the order
// in which each plugin declares them.
#include <span>
#include <string_view>

#include "access/sorted_names.h"

namespace access_control::tables {

// A permission that names no command and carries only URL scope values.
struct UrlScopePermissionRow {
  // Must be the very text by which a default set refers to this permission, since no command
  // exists from which the name could be derived.
  std::string_view identifier;
  std::span<const std::string_view> allowed_urls;  // each becomes {"url": <text>}
};

// One plugin's entry, made of views and a flag. Copying a row copies no names, so the arrays
// behind it must outlive every copy. Empty spans are ordinary values here: core has no commands of
// its own, and ovpage has no default members.
struct ManifestRow {
  std::string_view key;
  std::span<const std::string_view> commands;
  // Needed beside default_members because an empty list alone is ambiguous: clipboard-manager has
  // a default set with no members, so that set grants nothing, while ovpage has no default set at
  // all.
  bool has_default_set;
  // A member is either a permission of the same row, written without the key (allow-listen), or
  // another row's default set under its full name (core:path:default), as the core row uses.
  std::span<const std::string_view> default_members;
  std::span<const UrlScopePermissionRow> url_scope_permissions;
};

// clipboard-manager
inline constexpr std::string_view kClipboardCommands[] = {
    "clear", "read_image", "read_text", "write_html", "write_image", "write_text"};

// core: the umbrella whose default set gathers the built-in plugins' default sets.
inline constexpr std::string_view kCoreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",     "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// core:app
inline constexpr std::string_view kAppCommands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "framework_version", "identifier", "name", "register_listener", "remove_data_store",
    "remove_listener", "set_app_theme", "set_dock_visibility", "supports_multiple_windows",
    "version"};
// Seven of the fifteen commands are left out and need a grant of their own: hiding and showing the
// application, the window icon, the theme, the dock visibility, and listing or removing data
// stores.
inline constexpr std::string_view kAppDefault[] = {
    "allow-version", "allow-name", "allow-framework-version", "allow-identifier",
    "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
    "allow-supports-multiple-windows"};

// core:event
inline constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// Covers all four commands, so a command added to the list above must be added here too if the
// default is to stay complete.
inline constexpr std::string_view kEventDefault[] = {
    "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

// core:image
inline constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
inline constexpr std::string_view kImageDefault[] = {
    "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"};

// core:menu
inline constexpr std::string_view kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
// Names all 22 menu commands, in declaration order rather than byte order. The order is kept as it
// is because only repeats are checked for default sets; sorting it would change the declared order
// for no gain.
inline constexpr std::string_view kMenuDefault[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon"};

// core:path
inline constexpr std::string_view kPathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"};
inline constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"};

// core:resources
inline constexpr std::string_view kResourcesCommands[] = {"close"};
inline constexpr std::string_view kResourcesDefault[] = {"allow-close"};

// core:tray
inline constexpr std::string_view kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
// Covers all twelve tray commands, the setters included, unlike the window and webview sets, which
// hold back the commands that change things.
inline constexpr std::string_view kTrayDefault[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click"};

// core:webview
inline constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
    "webview_position", "webview_show", "webview_size"};
// Four of eighteen commands: three that read state and the devtools toggle. Creating, closing,
// moving, resizing or clearing a webview stays outside the default.
inline constexpr std::string_view kWebviewDefault[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
    "allow-internal-toggle-devtools"};

// core:window
inline constexpr std::string_view kWindowCommands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
    "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
    "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
    "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom",
    "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
    "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
    "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
    "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"};
// Almost wholly queries; internal-toggle-maximize is the one member that acts on a window.
// Commands such as create, close, destroy, show and the whole set_ family are absent, so a caller
// relying on the default can look at windows but hardly alter them.
inline constexpr std::string_view kWindowDefault[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
    "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
    "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
    "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
    "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize"};

// deep-link
inline constexpr std::string_view kDeepLinkCommands[] = {"get_current", "is_registered", "register", "unregister"};
// Reading the current link is the default; register, unregister and is_registered are not part of
// it.
inline constexpr std::string_view kDeepLinkDefault[] = {"allow-get-current"};

// opener
inline constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// Two members come from commands, but allow-default-urls does not: it is the URL scope permission
// defined below, and it brings the patterns along with the right to call open_url. The command
// open_path is left out.
inline constexpr std::string_view kOpenerDefault[] = {
    "allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
// Serves two readers: the allow-default-urls permission and the fixed check in opener_scope.cpp,
// which tests each URL against these patterns after the call's own scope. Adding a pattern here
// therefore widens what open_url accepts, and removing one narrows it even for a call whose grant
// allows "*".
inline constexpr std::string_view kDefaultUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};
// The same text stands as a literal in kOpenerDefault; change both together, or the default set
// names a permission that no longer exists under that name.
inline constexpr std::string_view kDefaultUrlsIdentifier = "allow-default-urls";
// An array of one row, because ManifestRow takes a span and a plugin may carry several such
// permissions.
inline constexpr UrlScopePermissionRow kOpenerUrlScopes[] = {{kDefaultUrlsIdentifier, kDefaultUrls}};

// ovpage (own plugin: the in-memory page store)
inline constexpr std::string_view kOvpageCommands[] = {"put", "release"};

// process
inline constexpr std::string_view kProcessCommands[] = {"exit", "restart"};
inline constexpr std::string_view kProcessDefault[] = {"allow-exit", "allow-restart"};

// quorlets-engine (own plugin: a message from a Quorlets window to the application)
inline constexpr std::string_view kQuorletsEngineCommands[] = {"post"};

// secure (own plugin: confirmation and the credential store)
inline constexpr std::string_view kSecureCommands[] = {"confirm", "keychain_delete", "keychain_get", "keychain_set"};

// shell
inline constexpr std::string_view kShellCommands[] = {"execute", "kill", "open", "spawn", "stdin_write"};
// Only open is in the default. Running programs and steering them (execute, spawn, stdin_write,
// kill) takes an explicit grant.
inline constexpr std::string_view kShellDefault[] = {"allow-open"};

// updater
inline constexpr std::string_view kUpdaterCommands[] = {"check", "download", "download_and_install", "install"};
inline constexpr std::string_view kUpdaterDefault[] = {
    "allow-check", "allow-download", "allow-install", "allow-download-and-install"};

// A new plugin needs its arrays above and a row at its sorted place here. Keys compare byte by
// byte and a prefix sorts first, so core stands before core:app, and core:window before deep-link.
// The five fields are positional: key, commands, the default set flag, the default members, the
// URL scope permissions.
inline constexpr ManifestRow kManifestRows[] = {
    {"clipboard-manager", kClipboardCommands, true, {}, {}},
    {"core", {}, true, kCoreDefault, {}},
    {"core:app", kAppCommands, true, kAppDefault, {}},
    {"core:event", kEventCommands, true, kEventDefault, {}},
    {"core:image", kImageCommands, true, kImageDefault, {}},
    {"core:menu", kMenuCommands, true, kMenuDefault, {}},
    {"core:path", kPathCommands, true, kPathDefault, {}},
    {"core:resources", kResourcesCommands, true, kResourcesDefault, {}},
    {"core:tray", kTrayCommands, true, kTrayDefault, {}},
    {"core:webview", kWebviewCommands, true, kWebviewDefault, {}},
    {"core:window", kWindowCommands, true, kWindowDefault, {}},
    {"deep-link", kDeepLinkCommands, true, kDeepLinkDefault, {}},
    {"opener", kOpenerCommands, true, kOpenerDefault, kOpenerUrlScopes},
    {"ovpage", kOvpageCommands, false, {}, {}},
    {"process", kProcessCommands, true, kProcessDefault, {}},
    {"quorlets-engine", kQuorletsEngineCommands, false, {}, {}},
    {"secure", kSecureCommands, false, {}, {}},
    {"shell", kShellCommands, true, kShellDefault, {}},
    {"updater", kUpdaterCommands, true, kUpdaterDefault, {}},
};

// Compares each key with the one before it, which is enough to prove the whole table sorted. The
// comparison is strict, so a key entered twice fails as well as one out of place.
constexpr bool manifest_keys_ascending() {
  // Starts at 1 because row 0 has no predecessor.
  for (size_t i = 1; i < std::size(kManifestRows); ++i) {
    if (!(kManifestRows[i - 1].key < kManifestRows[i].key)) return false;
  }
  return true;
}

// Checks the two kinds of list by different rules: commands must ascend strictly, which also
// excludes repeats, while default members may stand in any order but only once. In byte order the
// underscore sorts before lowercase letters, so set_as_window_menu precedes
// set_as_windows_menu_for_nsapp. Whether a default member names a real permission is not examined
// here.
constexpr bool manifest_lists_well_formed() {
  for (const ManifestRow& row : kManifestRows) {
    // Empty lists, such as the commands of core, have nothing out of order and are meant to pass.
    if (!is_strictly_ascending(row.commands) || !has_no_repeats(row.default_members)) return false;
  }
  return true;
}

// Evaluated by the compiler, so a misplaced row breaks the build and costs nothing at run time.
static_assert(manifest_keys_ascending(), "manifest rows must stand in catalog key order");
static_assert(manifest_lists_well_formed(),
              "command lists must be in byte order without repeats; default sets without repeats");

}  // namespace access_control::tables
