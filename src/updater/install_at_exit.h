#pragma once
// The staged update's install at the end of a run: which route asked for it, the
// deferral while the desktop session ends, the check that the staged file is still the
// one downloaded, the records and the marker, then the installer's start.
//
// Threads: the UI thread, inside the exit handling. The state's lock is held only while
// the ready update is claimed and copied.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/app.h"
#include "framework/updater.h"
#include "updater/launch_check.h"
#include "updater/state.h"

namespace updater {

// Whose installers the direct start at a quit takes: Windows starts only files with the
// executable header; here the port starts any file it can execute.
enum class InstallerPlatform { windows, posix };

#ifdef _WIN32
inline constexpr InstallerPlatform kThisInstallerPlatform = InstallerPlatform::windows;
#else
inline constexpr InstallerPlatform kThisInstallerPlatform = InstallerPlatform::posix;
#endif

// The arguments of the direct start at a quit.
inline const std::vector<std::string> kDirectStartArguments = {"/P", "/UPDATE"};

// True when the bytes begin with a Windows executable's header, "MZ".
bool has_windows_executable_header(std::string_view bytes);

// True when the direct start at a quit may take these bytes on that platform.
bool starts_directly(std::string_view bytes, InstallerPlatform platform);

// "orvantide-update-<pid>-<sub-second nanoseconds>", the nanoseconds those of the time
// since 1970 (0 before 1970).
std::string direct_start_folder_name(std::uint32_t process_id, std::int64_t nanoseconds_since_1970);

// What the install touches, the product's by default (see the App form below).
struct InstallAtExit {
  RecordUpdate record_critical;
  std::function<bool()> session_ending;
  std::function<void(std::string_view version, ApplyVia via)> write_marker;
  std::filesystem::path temp_folder;
  std::uint32_t process_id = 0;
  std::function<std::int64_t()> nanoseconds_since_1970;
  InstallerPlatform platform = kThisInstallerPlatform;
  // Starts a written installer detached; fails when it can't.
  std::function<base::Result<void>(const std::filesystem::path&, const std::vector<std::string>&)> start_installer;
  // The framework's install: returns only on failure.
  std::function<framework::UpdaterError(const framework::UpdateRelease&, const std::string& bytes)> install;
};

// Installs the update `updates` holds ready, if any; records what happened. Never fails
// the shut-down.
void apply_staged_update(Updates& updates, const InstallAtExit& exit);

// The same for the application, with the journal's critical records, the session-ending
// flag, the temporary folder of the application's environment and the framework's install.
void apply_staged_update(const framework::App& app);

}  // namespace updater
