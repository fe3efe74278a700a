/*
 * Installs the staged update while the application exits. apply_staged_update claims the update
 * under the lock, checks the stashed file against its digest, records the intent, and then either
 * starts a private copy of the installer or passes the bytes to the framework. Its outside effects
 * go through the functions in InstallAtExit, which the overload taking an App fills in. The
 * records and the marker come before the start because nothing after a successful start is sure to
 * run.
 */
#include "updater/install_at_exit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/crypto.h"
#include "base/files.h"
#include "diagnostics/guards.h"
#include "diagnostics/writer.h"
#include "framework/program_starts.h"
#include "framework/state.h"
#include "port/known_folders.h"
#include "session_end/session_ending.h"
#include "updater/errors.h"
#include "updater/stash.h"

namespace updater {
namespace {

// A copy of what the exit needs, so the lock need not be held while files are read and the
// installer is started.
struct Claimed {
  std::string version;
  ApplyVia via = ApplyVia::quit;
  std::filesystem::path staged_path;
  Digest digest{};
  framework::UpdateRelease release;
};

// The exit ignores the lock's poisoning: it reads what is there.
std::optional<Claimed> claim(Updates& updates) {
  auto state = updates.state.lock();
  std::optional<ApplyVia> via;
  // A claim made earlier by update_apply_now keeps its "tap"; otherwise the exit makes a claim of
  // its own as "quit".
  if (state->applying && state->ready) {
    via = *state->applying;
  } else if (begin_apply(*state, ApplyVia::quit)) {
    via = ApplyVia::quit;
  } else {
    return std::nullopt;
  }
  // Relies on begin_apply granting a claim only while an update is ready, since ready is read
  // without another test.
  return Claimed{state->ready->version, *via, state->ready->staged_path, state->ready->digest, state->ready->release};
}

// A file of our own in a folder just made: mode 0700, refused when anything is there.
base::Result<std::filesystem::path> write_direct_start_copy(const InstallAtExit& exit, const Claimed& update,
                                                            const std::string& bytes) {
  std::int64_t nanoseconds = exit.nanoseconds_since_1970 ? exit.nanoseconds_since_1970() : 0;
  std::filesystem::path folder = exit.temp_folder / direct_start_folder_name(exit.process_id, nanoseconds);
  if (::mkdir(folder.c_str(), 0700) != 0) return base::fail(std::strerror(errno));
  std::filesystem::path file = folder / installer_file_name(update.version);
  // O_EXCL refuses an existing file, and the owner's execute bit lets the installer be started.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return base::fail(std::strerror(errno));
  int failure = base::write_all(fd, bytes);
  // A late write error may show up only at close, so it counts as well unless an earlier one is
  // already held.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) return base::fail("the installer could not be written");
  return file;
}

}  // namespace

// Windows executables begin with "MZ"; a zip archive begins with "PK" and so goes through
// exit.install instead.
bool has_windows_executable_header(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

bool starts_directly(std::string_view bytes, InstallerPlatform platform) {
  switch (platform) {
    case InstallerPlatform::windows: return has_windows_executable_header(bytes);
    case InstallerPlatform::posix: return !bytes.empty();
  }
  return false;
}

std::string direct_start_folder_name(std::uint32_t process_id, std::int64_t nanoseconds_since_1970) {
  // Keeps only the part below one second: 1,700,000,000,123,456,789 gives 123456789, and process
  // 4711 then gets a name ending in "-4711-123456789". A clock before 1970 counts as 0, as the
  // remainder would be negative.
  std::int64_t sub_second = nanoseconds_since_1970 < 0 ? 0 : nanoseconds_since_1970 % 1'000'000'000;
  return "orvantide-update-" + std::to_string(process_id) + "-" + std::to_string(sub_second);
}

void apply_staged_update(Updates& updates, const InstallAtExit& exit) {
  auto update = claim(updates);
  if (!update) return;
  const std::string version = diagnostics::is_safe_token(update->version) ? update->version : std::string("unknown");
  auto record = [&](std::string_view kind, base::Json fields) {
    if (exit.record_critical) exit.record_critical(kind, std::move(fields));
  };

  // Only an ordinary quit gives way to the end of the session; an update asked for by a tap goes
  // ahead.
  if (update->via == ApplyVia::quit && exit.session_ending && exit.session_ending()) {
    record("update.deferred", base::Json{{"version", version}, {"reason", "session_end"}});
    return;
  }

  auto bytes = base::read_file(update->staged_path);
  std::optional<std::string_view> refused;
  if (!bytes) refused = "stash_io";
  else if (sha256_digest(*bytes) != update->digest) refused = "stash_changed";
  if (refused) {
    record("update.install_failed", base::Json{{"version", version}, {"code", *refused}});
    return;
  }

  record("shutdown.intent", base::Json{{"reason", "update"}, {"to_version", version}});
  record("update.applied_on", base::Json{{"via", apply_via_text(update->via)}, {"version", version}});
  if (exit.write_marker) exit.write_marker(update->version, update->via);

  // Only a quit starts the installer directly. A tap, a file that can't be started, or a failed
  // copy or start falls through to exit.install.
  if (update->via == ApplyVia::quit && starts_directly(*bytes, exit.platform) && exit.start_installer &&
      !exit.temp_folder.empty()) {
    auto copy = write_direct_start_copy(exit, *update, *bytes);
    if (copy && exit.start_installer(*copy, kDirectStartArguments)) return;
  }
  if (!exit.install) return;
  // The result type has no value for success, so coming back from this call is recorded as a
  // failure.
  framework::UpdaterError failure = exit.install(update->release, *bytes);
  record("update.install_failed", base::Json{{"version", version}, {"code", update_error_code(failure)}});
}

// Binds the steps to the running application: journal, session state, marker, temporary folder,
// process id, clock and installer. Without an Updates state there is nothing to install.
void apply_staged_update(const framework::App& app) {
  auto updates = framework::state<Updates>(app);
  if (!updates) return;
  InstallAtExit exit;
  exit.record_critical = [](std::string_view kind, base::Json fields) {
    diagnostics::record_critical(kind, std::move(fields));
  };
  exit.session_ending = session_end::session_ending;
  exit.write_marker = [app](std::string_view version, ApplyVia via) { (void)write_update_marker(app, version, via); };
  exit.temp_folder = port::temporary_folder(framework::app_env(app));
  exit.process_id = static_cast<std::uint32_t>(::getpid());
  exit.nanoseconds_since_1970 = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  exit.start_installer = [](const std::filesystem::path& installer, const std::vector<std::string>& arguments) {
    return framework::start_installer(installer, arguments);
  };
  exit.install = [app](const framework::UpdateRelease& release, const std::string& bytes) {
    return framework::install_update(app, release, bytes);
  };
  apply_staged_update(*updates, exit);
}

}  // namespace updater
