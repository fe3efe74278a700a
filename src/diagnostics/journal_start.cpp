#include "diagnostics/journal_start.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "base/crypto.h"
#include "base/text.h"
#include "config/deployment.h"
#include "diagnostics/crash_reports.h"
#include "diagnostics/guards.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/retention.h"
#include "diagnostics/time_forms.h"
#include "diagnostics/verdict.h"
#include "diagnostics/writer.h"
#include "port/known_folders.h"
#include "port/process_probe.h"

namespace diagnostics {
namespace {

constexpr int kLaunchRecordFormat = 1;
constexpr std::size_t kCrashReferencesAtStart = 10;
constexpr std::string_view kUnknown = "unknown";
constexpr std::string_view kNoDataDir = "no_data_dir";
constexpr std::string_view kDiagnosticsFolder = "diagnostics";

struct RecognisedFlag {
  std::string_view argument;
  std::string_view flag;
};
constexpr RecognisedFlag kRecognisedFlags[] = {
    {"--diagnostics-export", "diagnostics_export"},
    {"--diagnostics-selftest", "diagnostics_selftest"},
};

// Variables whose presence, never their value, the launch record keeps.
struct PresentVariable {
  const char* variable;
  const char* key;
};
constexpr PresentVariable kPresentVariables[] = {
    {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "webview2_additional_browser_arguments"},
    {"WEBVIEW2_USER_DATA_FOLDER", "webview2_user_data_folder"},
    {"ORVANTIDE_DIAGNOSTICS_DIR", "orvantide_diagnostics_dir"},
};

// The last part of the path, made valid UTF-8; "unknown" when there is no path or it names no
// file.
std::string executable_name(const std::optional<std::filesystem::path>& path) {
  if (!path || !path->has_filename()) return std::string(kUnknown);
  return base::utf8_lossy(path->filename().string());
}

// Free text would break the shape rules of a record, so a name with a space, for example, is
// recorded as "unknown".
std::string safe_or_unknown(const std::string& text) { return is_safe_token(text) ? text : std::string(kUnknown); }

// Gathers the fields of the launch.start record. Whatever can't be learnt about the executable
// stays "unknown" or null, so the record has the same keys on every launch.
base::Json launch_start_fields(const BuildInfo& build, const LaunchFlags& flags, const base::Env& env,
                               const std::optional<std::filesystem::path>& user_profile) {
  auto exe = port::own_executable_path();
  std::optional<std::string> profile;
  if (user_profile) profile = user_profile->string();
  base::Json exe_dir = std::string(kUnknown);
  base::Json exe_bytes = nullptr;
  base::Json exe_modified = nullptr;
  if (exe) {
    // With the profile "/home/al", the folder "/home/al/bin" is recorded as "~/bin", which keeps
    // the user's name out of the record.
    if (exe->has_parent_path()) exe_dir = redact_path(exe->parent_path().string(), profile);
    struct stat info {};
    if (::stat(exe->c_str(), &info) == 0) {
      exe_bytes = static_cast<std::uint64_t>(info.st_size);
      exe_modified = format_timestamp(filetime_from_unix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec));
    }
  }
  base::Json env_present = base::Json::object();
  for (const auto& variable : kPresentVariables) env_present[variable.key] = env(variable.variable).has_value();
  return {{"format", kLaunchRecordFormat},
          {"pid", port::current_process_id()},
          {"desktop_version", safe_or_unknown(build.desktop_version)},
          {"build_git_sha", safe_or_unknown(build.build_git_sha)},
          {"profile", build.profile},
          {"target", safe_or_unknown(build.target)},
          {"exe_name", safe_or_unknown(executable_name(exe))},
          {"exe_dir", exe_dir},
          {"exe_bytes", exe_bytes},
          {"exe_modified", exe_modified},
          {"arg_count", flags.arg_count},
          {"flags", flags.flags},
          {"env_present", env_present}};
}

// A new file at `path`, opened for appending and under a shared flock, so that no
// retention sweep of another launch deletes it while this launch runs. A sweep that
// took the file in the moment between its creation and the lock has unlinked it by the
// time the lock is had; the file is then made anew. Returns the descriptor or -errno.
int create_locked(const std::filesystem::path& path) {
  // Bounds the retries, so a sweep that keeps winning the race can't hold up the start for ever.
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // O_EXCL refuses a file that already exists, so a launch never appends to another launch's
    // journal.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Errors are returned negated, since descriptors are never negative; the caller turns the sign
    // back before classifying.
    if (fd < 0) return -errno;
    struct stat info {};
    // A link count of 0 means the name is gone although the descriptor still works, and records
    // written there would vanish on close. When flock or fstat itself fails, the descriptor is
    // returned without another attempt.
    if (::flock(fd, LOCK_SH) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink > 0) return fd;
    ::close(fd);
  }
  return -EEXIST;
}

// Creates the launch file for appending; the writer's unavailable reason on failure. The
// lock lives on a second descriptor of the same open file, so it stays for the store's
// whole life even when the writer closes its descriptor after a failed write.
std::optional<std::string> create_launch_file(LaunchWriter& writer, int& lock_fd, const std::filesystem::path& path) {
  int fd = create_locked(path);
  if (fd < 0) return classify_io_error(-fd);
  writer.file = fd;
  writer.available = true;
  lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return std::nullopt;
}

}  // namespace

// The override variable names the diagnostics folder itself, so nothing is appended to it; a local
// data folder gets the application's identifier and "diagnostics" added. None when no base folder
// is found.
std::optional<std::filesystem::path> diagnostics_dir(const base::Env& env) {
  if (auto dir = env.non_empty("ORVANTIDE_DIAGNOSTICS_DIR")) return std::filesystem::path(*dir);
  std::optional<std::filesystem::path> local;
  if (auto value = env.non_empty("LOCALAPPDATA")) {
    local = std::filesystem::path(*value);
  } else {
    local = port::local_data_folder(env);
  }
  if (!local) return std::nullopt;
  return *local / config::kAppIdentifier / kDiagnosticsFolder;
}

std::optional<std::filesystem::path> user_profile_dir(const base::Env& env) {
  if (auto profile = env.non_empty("USERPROFILE")) return std::filesystem::path(*profile);
  if (auto home = env.non_empty("HOME")) return std::filesystem::path(*home);
  return std::nullopt;
}

// Only whole, exact matches count, so "--diagnostics-export=x" is not recognised. Arguments that
// aren't recognised show only in the count: a program name, "--diagnostics-export" and "x" give
// arg_count 2 and the one flag "diagnostics_export". Flags come in table order, each at most once
// however often it is repeated.
LaunchFlags recognised_flags(const std::vector<std::string>& arguments) {
  LaunchFlags out;
  // The first argument is the program's own name and isn't counted; the test for an empty list
  // keeps the subtraction from wrapping round.
  out.arg_count = arguments.empty() ? 0 : arguments.size() - 1;
  for (const auto& row : kRecognisedFlags) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      if (arguments[i] == row.argument) {
        out.flags.emplace_back(row.flag);
        break;
      }
    }
  }
  return out;
}

std::shared_ptr<DiagnosticsStore> open_launch(const std::optional<std::filesystem::path>& data_folder,
                                              BuildInfo build, const LaunchFlags& flags, const base::Clock& clock,
                                              const base::Env& env) {
  base::FileTime started_at = clock.wall();
  std::string launch_id = base::uuid_v4();
  std::string file_name = launch_file_name(started_at, launch_id);
  std::string own_name = executable_name(port::own_executable_path());

  LaunchWriter writer;
  int lock_fd = -1;
  std::optional<PriorLaunch> prior;
  if (!data_folder) {
    writer.unavailable_reason = std::string(kNoDataDir);
  } else {
    std::filesystem::path launches = *data_folder / kLaunchesFolder;
    std::error_code error;
    std::filesystem::create_directories(launches, error);
    if (error) {
      writer.unavailable_reason = classify_io_error(error.value());
    } else {
      // Judged before the new file exists, so a launch is never its own predecessor.
      prior = judge_previous_launch(list_launch_files(launches), own_name);
      writer.unavailable_reason = create_launch_file(writer, lock_fd, launches / file_name);
    }
  }

  auto store = std::make_shared<DiagnosticsStore>();
  store->launch_id = std::move(launch_id);
  store->launch_file = std::move(file_name);
  store->build = std::move(build);
  store->dir = data_folder;
  store->user_profile = user_profile_dir(env);
  store->prior = prior;
  store->started_at = started_at;
  store->clock = clock;
  store->opened = clock.monotonic();
  store->writer = std::move(writer);
  store->launch_file_lock = lock_fd;

  record_event(*store, "launch.start", launch_start_fields(store->build, flags, env, store->user_profile), true);
  CrashScan scan;
  if (data_folder) scan = scan_crash_reports(*data_folder, store->user_profile, kCrashReferencesAtStart);
  if (prior) {
    record_event(*store, "prior.launch", prior_launch_fields(*prior, crash_reports_since(scan.refs, prior->started_at)),
                 true);
  } else {
    record_event(*store, "prior.none", {}, false);
  }
  record_event(*store, "prior.crash_references", crash_references_fields(scan), false);
  return store;
}

void start_diagnostics(const std::vector<std::string>& arguments, const base::Env& env) {
  static std::once_flag once;
  // If the start throws, call_once leaves the flag unset, and the next call tries again.
  std::call_once(once, [&] {
    auto store = open_launch(diagnostics_dir(env), build_info(), recognised_flags(arguments), base::system_clock(), env);
    // Without the thread this process simply sweeps nothing.
    start_retention_thread(store);
    // Comes last because it gives the local pointer away, which the retention thread's start still
    // needs.
    publish_store(std::move(store));
  });
}

}  // namespace diagnostics
