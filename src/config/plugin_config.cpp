/*
 * Builds the build, bundle and plugin sections from constants. The plugin section is a map from
 * plugin name to a JSON object, put together from the innermost object outwards.
 */
#include "config/plugin_config.h"

#include "config/deployment.h"

namespace config {

BuildSettings build_build_settings() {
  BuildSettings build;
  build.frontend_dist = "../dist";
  return build;
}

BundleSettings build_bundle_settings() {
  BundleSettings bundle;
  bundle.icons = {"icons/icon.ico", "icons/icon.icns", "icons/128x128.png", "icons/128x128@2x.png", "icons/32x32.png"};
  return bundle;
}

PluginConfig build_plugin_config() {
  PluginConfig plugins;
  base::Json desktop = base::Json::object();
  desktop["schemes"] = base::Json::array({std::string(kLinkScheme)});
  base::Json deep_link = base::Json::object();
  // desktop is complete before it is moved; later changes to the local variable would not reach
  // deep_link.
  deep_link["desktop"] = std::move(desktop);
  plugins.emplace(std::string(kDeepLinkPlugin), std::move(deep_link));

  base::Json updater = base::Json::object();
  updater["endpoints"] = base::Json::array({std::string(kUpdateEndpoint)});
  updater["pubkey"] = std::string(kUpdatePublicKey);
  base::Json windows = base::Json::object();
  windows["installMode"] = std::string(kUpdateInstallMode);
  // The same order holds here: windows is filled, then moved into updater, which is moved into the
  // map last.
  updater["windows"] = std::move(windows);
  plugins.emplace(std::string(kUpdaterPlugin), std::move(updater));
  return plugins;
}

}  // namespace config
