#pragma once
// The updater component: the "updater" plugin keeps the update settings from its
// configuration ({"endpoints": [...], "pubkey": text, "windows": {"installMode": ...}});
// install_update runs a downloaded installer with the configured install mode.
//
// Threads: install_update is called by the exit handling on the UI thread; any thread
// may call it.
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "framework/app.h"
#include "framework/plugin.h"

namespace framework {

inline constexpr const char* kUpdaterPlugin = "updater";

enum class InstallMode { basic_ui, quiet, passive };

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  InstallMode install_mode = InstallMode::passive;
};

// The release record an update check returns.
struct UpdateRelease {
  std::string version;
  std::string download_url;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  base::Json raw;  // the release object as the endpoint answered it
};

// The kinds of updater failure; update_error_code (updater/) gives each its code.
enum class UpdaterErrorKind {
  empty_endpoints, semver, serialization, release_not_found, unsupported_platform,
  url_parse, target_not_found, network, extract, authentication_failed, invalid_format,
  insecure_transport, io, other
};

struct UpdaterError {
  UpdaterErrorKind kind = UpdaterErrorKind::other;
  std::string text;
};

Plugin updater_plugin();

// The installer's arguments for an install mode.
std::vector<std::string> installer_arguments(InstallMode mode);

// Writes `installer` to a folder of the component's own under the temporary folder of
// the application's environment, starts it detached with the configured install mode
// and ends the process with exit code 0. Returns only on failure.
UpdaterError install_update(const App& app, const UpdateRelease& release, const std::string& installer);

}  // namespace framework
