/*
 * Turns the updater's configuration into shared settings and later uses them to hand the process
 * over to a downloaded installer. Plugin setup parses the configuration and registers the result
 * as application state; install_update looks that state up again by its type and uses passive mode
 * when it is absent. The installer bytes go into a newly made folder, get execute permission, pass
 * a check and are started, and then the process ends. Each failing step returns an error with its
 * kind and text instead.
 */
#include "framework/updater.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>

#include "base/files.h"
#include "framework/program_starts.h"
#include "framework/state.h"
#include "port/event_loop.h"
#include "port/known_folders.h"

namespace framework {
namespace {

base::Result<InstallMode> install_mode_named(const std::string& name) {
  if (name == "basicUi") return InstallMode::basic_ui;
  if (name == "quiet") return InstallMode::quiet;
  if (name == "passive") return InstallMode::passive;
  return base::fail("unknown install mode `" + name + "`");
}

// Missing configuration or a missing key keeps the default, which for the mode is passive. A value
// of the wrong type fails the whole read, except that a `windows` entry that is not an object is
// ignored.
base::Result<UpdaterSettings> read_settings(const base::Json& config) {
  UpdaterSettings settings;
  if (config.is_null()) return settings;
  if (!config.is_object()) return base::fail("the updater configuration is not an object");
  if (auto endpoints = config.find("endpoints"); endpoints != config.end()) {
    if (!endpoints->is_array()) return base::fail("`endpoints` is not a list");
    for (const auto& endpoint : *endpoints) {
      if (!endpoint.is_string()) return base::fail("an endpoint is not a text");
      settings.endpoints.push_back(endpoint.get<std::string>());
    }
  }
  if (auto key = config.find("pubkey"); key != config.end()) {
    if (!key->is_string()) return base::fail("`pubkey` is not a text");
    settings.pubkey = key->get<std::string>();
  }
  if (auto windows = config.find("windows"); windows != config.end() && windows->is_object()) {
    if (auto mode = windows->find("installMode"); mode != windows->end()) {
      if (!mode->is_string()) return base::fail("`installMode` is not a text");
      auto parsed = install_mode_named(mode->get<std::string>());
      if (!parsed) return base::fail(parsed.error());
      settings.install_mode = *parsed;
    }
  }
  return settings;
}

// Keeps the characters a file name can carry safely.
std::string file_safe(const std::string& text) {
  std::string kept;
  for (char c : text) {
    // Other characters are dropped, not replaced, so "1.2/3 b" becomes "1.23b" and no path
    // separator survives.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
      kept.push_back(c);
    }
    // The limit counts kept characters, so dropped ones do not use it up.
    if (kept.size() == 40) break;
  }
  // Text that leaves nothing, such as "" or "//", still has to yield a file name.
  return kept.empty() ? "update" : kept;
}

}  // namespace

Plugin updater_plugin() {
  Plugin plugin;
  plugin.name = kUpdaterPlugin;
  plugin.setup = [](App& app) -> base::Result<void> {
    auto settings = read_settings(plugin_config(app, kUpdaterPlugin));
    if (!settings) return base::fail(settings.error());
    register_state<UpdaterSettings>(app, std::make_shared<UpdaterSettings>(std::move(*settings)));
    return base::ok();
  };
  return plugin;
}

std::vector<std::string> installer_arguments(InstallMode mode) {
  switch (mode) {
    case InstallMode::basic_ui: return {"/UPDATE"};
    case InstallMode::quiet: return {"/S", "/UPDATE"};
    case InstallMode::passive: return {"/P", "/UPDATE"};
  }
  // Reached only for a value outside the enumeration, as the switch covers its three modes.
  return {"/UPDATE"};
}

UpdaterError install_update(const App& app, const UpdateRelease& release, const std::string& installer) {
  auto settings = state<UpdaterSettings>(app);
  InstallMode mode = settings ? settings->install_mode : InstallMode::passive;
  std::error_code error;
  std::filesystem::path temp = port::temporary_folder(app_env(app));
  // A fresh folder of our own (0700): nobody can have placed a file or a link there.
  std::string pattern = (temp / "orvantide-updater-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
  // holds the real folder path.
  if (!::mkdtemp(pattern.data())) return UpdaterError{UpdaterErrorKind::io, std::strerror(errno)};
  std::filesystem::path folder = pattern;
  std::filesystem::path target = folder / (file_safe(release.version) + "-installer");
  auto written = base::replace_file(target, folder / "installer.partial", installer);
  if (!written) return UpdaterError{UpdaterErrorKind::io, written.error()};
  // The error-code overload keeps a failure from throwing; the check that follows decides whether
  // the start goes ahead.
  std::filesystem::permissions(target, std::filesystem::perms::owner_all, error);
  if (!is_startable_installer(target)) {
    return UpdaterError{UpdaterErrorKind::invalid_format, "the installer is not an executable file"};
  }
  auto started = start_installer(target, installer_arguments(mode));
  if (!started) return UpdaterError{UpdaterErrorKind::io, started.error()};
  port::end_process(0);
}

}  // namespace framework
