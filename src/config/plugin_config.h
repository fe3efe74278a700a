#pragma once
// The configuration's build, bundle and plugin sections. Only the plugin section changes what
// the running program does: the deep-link plugin's link scheme and the updater's endpoint,
// key and install mode. The build and bundle sections record where the dashboard came from and
// how the program is packaged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "config/window_spec.h"

namespace config {

inline constexpr std::string_view kLinkScheme = "orvantide";
inline constexpr std::string_view kUpdateInstallMode = "passive";
inline constexpr std::string_view kDeepLinkPlugin = "deep-link";
inline constexpr std::string_view kUpdaterPlugin = "updater";

struct BuildSettings {
  std::optional<std::string> frontend_dist;  // the dashboard's build output, "../dist"
  std::optional<std::string> dev_url;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::string> runner;
  std::optional<std::vector<std::string>> features;
  std::vector<std::string> additional_watch_folders;
  bool remove_unused_commands = false;
  bool operator==(const BuildSettings&) const = default;
};

// The disk-image window of the macOS package, the packaging tool's default layout.
struct DmgLayout {
  LogicalSize window_size{660, 400};
  LogicalPosition app_position{180, 170};
  LogicalPosition application_folder_position{480, 170};
  bool operator==(const DmgLayout&) const = default;
};

// The packaging settings; all but the icon list are the packaging tool's defaults.
struct BundleSettings {
  std::vector<std::string> icons;
  std::string rpm_release = "1";
  std::string macos_minimum_system_version = "10.13";
  std::string ios_minimum_system_version = "14.0";
  std::uint32_t android_min_sdk_version = 24;
  DmgLayout dmg;
  bool operator==(const BundleSettings&) const = default;
};

// Plugin name -> its configuration. Plugins without an entry receive none.
using PluginConfig = std::unordered_map<std::string, base::Json>;

// frontend_dist "../dist", nothing else set.
BuildSettings build_build_settings();

// The five icon files, the packaging defaults for the rest.
BundleSettings build_bundle_settings();

// "deep-link": {"desktop": {"schemes": ["orvantide"]}}, and "updater": {"endpoints": [the
// update manifest's address], "pubkey": the configured key, "windows": {"installMode": "passive"}}.
PluginConfig build_plugin_config();

}  // namespace config
