/*
 * Assembles the compiled-in configuration from one builder per section; fields not set here, such
 * as the tray, keep their defaults.
 */
#include "config/builtin_config.h"

namespace config {

BuiltinConfig build_builtin_config() {
  BuiltinConfig config;
  config.identity = build_identity_values();
  config.app.windows.push_back(main_window_spec());
  config.app.security = build_content_policy();
  config.build = build_build_settings();
  config.bundle = build_bundle_settings();
  config.plugins = build_plugin_config();
  return config;
}

}  // namespace config
