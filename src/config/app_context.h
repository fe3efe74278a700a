#pragma once
// The application context: everything the application is built from that is fixed when the
// program is made. Start-up fills the asset table from the embedded data, builds the context
// once on a thread of its own with a deep stack, and hands it whole to the application
// builder, which gives each member to the part of the system that uses it:
//
//   AppContext context = config::build_app_context_on_thread(config::embedded_asset_table());
//   // the asset scheme's handler, for each request:
//   config::serve_asset(*context.assets, context.config.app.security, url, config::local_origin());
//
//   config              BuiltinConfig: identity values, main window, security, build, bundle
//                       and plugin sections (builtin_config.h, window_spec.h,
//                       content_policy.h, plugin_config.h)
//   assets              the embedded dashboard (asset_table.h, embedded_assets.h; served by
//                       serve_asset.h at the origin of local_origin.h)
//   default_window_icon the 16 by 16 image of the program's icon (icon_file.h)
//   identity            AppIdentity with the parsed version (identity.h, semantic_version.h)
//   catalog, access     the permission catalog and the access policy, with its remote grant
//                       on the service's web host (access/catalog.h, access/policy.h)
//
// Deployment values (application identifier, service hosts, update endpoint and key) are in
// the generated "config/deployment.h".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/catalog.h"
#include "access/policy.h"
#include "config/asset_table.h"
#include "config/builtin_config.h"
#include "config/icon_file.h"
#include "config/identity.h"

namespace config {

struct AppContext {
  BuiltinConfig config;
  std::shared_ptr<const AssetTable> assets;
  std::optional<Image> default_window_icon;
  std::optional<std::span<const std::uint8_t>> app_icon;  // encoded icon bytes
  std::optional<Image> tray_icon;
  AppIdentity identity;
  access_control::PermissionCatalog catalog;
  access_control::AccessPolicy access;
  std::optional<std::vector<std::string>> plugin_scripts;  // added to every page for plugins
};

// Builds the context around `assets`, reading nothing else: no file, no environment, no
// argument. It has no error result: a constant that does not convert throws, which ends the
// construction thread through the fatal-error hook.
AppContext build_app_context(AssetTable assets);

// The construction thread: its reserved stack, its name, and the line start-up writes to
// standard error when the construction failed.
inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;
inline constexpr std::string_view kContextThreadName = "app-context-builder";
inline constexpr std::string_view kContextFailedLine =
    "[desktop] the generated application context panicked during creation";
inline constexpr std::string_view kContextThreadRefused = "unable to create thread with 8MiB stack";

using ContextBuilder = std::function<AppContext(AssetTable)>;

// The construction thread's body: builds the context and stores it in `result` as its last
// action. A refused memory request writes one line and aborts the process at once.
void context_thread_body(AssetTable assets, const ContextBuilder& build, std::optional<AppContext>& result);

// Start-up's context step: runs `build` on the construction thread and waits for it. When
// the build throws, writes kContextFailedLine to standard error and ends the process with 101;
// when the thread cannot be created, ends it through the fatal-error hook.
AppContext build_app_context_on_thread(AssetTable assets, const ContextBuilder& build = build_app_context);

}  // namespace config
