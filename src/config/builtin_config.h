#pragma once
// The compiled-in configuration: identity values, application section (the windows, the
// security section, the tray and three switches), build, bundle and plugin sections.
#include <optional>
#include <string>
#include <vector>

#include "config/content_policy.h"
#include "config/identity.h"
#include "config/plugin_config.h"
#include "config/window_spec.h"

namespace config {

struct TraySpec {
  std::string icon_path;
  std::optional<std::string> tooltip;
  bool operator==(const TraySpec&) const = default;
};

struct ApplicationSettings {
  std::vector<WindowSpec> windows;
  ContentPolicy security;
  std::optional<TraySpec> tray;
  bool global_api_object = false;
  bool macos_private_api = false;
  bool gtk_app_id = false;
  bool operator==(const ApplicationSettings&) const = default;
};

struct BuiltinConfig {
  IdentityValues identity;
  ApplicationSettings app;
  BuildSettings build;
  BundleSettings bundle;
  PluginConfig plugins;
  bool operator==(const BuiltinConfig&) const = default;
};

// The program's configuration, built in its fixed order: identity values, the main window,
// the security section, build, bundle, plugins.
BuiltinConfig build_builtin_config();

}  // namespace config
