#include "diagnostics/export_bundle.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "diagnostics/crash_reports.h"
#include "diagnostics/export_manifest.h"
#include "diagnostics/export_prune.h"
#include "diagnostics/export_zip.h"
#include "diagnostics/folder_listing.h"
#include "diagnostics/guards.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/time_forms.h"

namespace diagnostics {
namespace {

constexpr std::size_t kExportCrashReferences = 50;
constexpr std::string_view kCrashSource = "webview2_crashpad";
constexpr std::string_view kReadmeEntry = "README.txt";
constexpr std::string_view kManifestEntry = "manifest.json";
constexpr std::string_view kLaunchEntryFolder = "launches/";

base::Json crash_references_manifest(const std::filesystem::path& diag_dir,
                                     const std::optional<std::filesystem::path>& user_profile) {
  CrashScan scan = scan_crash_reports(diag_dir, user_profile, kExportCrashReferences);
  return {
      {"dir", scan.dir},
      {"dir_present", scan.dir_present},
      {"included", false},
      {"list", crash_references_json(scan.refs, scan.refs.size(), kExportCrashReferences)},
      {"other_files", scan.other_files},
      {"source", kCrashSource},
      {"total", scan.total},
  };
}

struct OpenPartial {
  std::filesystem::path path;
  unsigned counter = 0;
  int fd = -1;
  std::shared_ptr<const base::FileLock> hold;
};

constexpr int kLockAttempts = 100;

// The shared lock on the file just created, taken through its own descriptor. Another
// export's prune may delete the unlocked file between its creation and the lock, so the
// lock counts only while the name still leads to this very file; none when it doesn't.
std::shared_ptr<const base::FileLock> hold_created(int fd, const std::filesystem::path& path) {
  int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (held < 0) return nullptr;
  auto lock = std::make_shared<const base::FileLock>(held);
  if (::flock(held, LOCK_SH | LOCK_NB) != 0) return nullptr;
  return base::names_open_file(path, held) ? lock : nullptr;
}

// The first name from `counter` on whose bundle does not exist and whose partial file this
// call could create and lock. Creating the partial file exclusively keeps two exports of
// the same second from writing into one file; the lock keeps a concurrent prune from
// deleting it before it becomes the bundle.
base::Result<OpenPartial> open_partial(const std::filesystem::path& folder, std::string_view stamp) {
  int attempts = 0;
  for (unsigned counter = 0; counter <= kMaxBundleCounter; ++counter) {
    std::filesystem::path bundle = folder / bundle_file_name(stamp, counter);
    if (entry_info(bundle).has_value()) continue;
    std::filesystem::path partial = bundle;
    partial += kPartialSuffix;
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno != EEXIST) return base::fail(classify_io_error(errno));
      continue;
    }
    if (auto hold = hold_created(fd, partial)) return OpenPartial{std::move(partial), counter, fd, std::move(hold)};
    // Pruned before the lock: the name is free again, so it is tried once more. The file
    // is not unlinked here: by now its name may be another export's.
    ::close(fd);
    if (++attempts >= kLockAttempts) return base::fail(classify_io_error(EBUSY));
    --counter;
  }
  return base::fail(classify_io_error(EEXIST));
}

// The entries in their order: README, manifest, then the launch copies (taken over).
base::Result<void> write_archive(int fd, std::vector<IncludedLaunch>& launches, const base::Json& manifest,
                                 base::FileTime now) noexcept try {
  ZipWriterHandle writer = open_zip_writer(fd);
  if (!writer) return base::fail(std::string(kZipFailed));
  ZipEntrySettings settings = make_entry_settings(now);
  if (auto written = write_zip_entry(*writer, settings, kReadmeEntry, kExportReadme); !written) {
    return written;
  }
  if (auto written = write_zip_entry(*writer, settings, kManifestEntry, base::to_pretty(manifest)); !written) {
    return written;
  }
  for (auto& launch : launches) {
    std::string name = std::string(kLaunchEntryFolder) + launch.file;
    if (auto written = write_deflated_zip_entry(*writer, settings, name, std::move(launch.copy)); !written) {
      return written;
    }
  }
  return finish_zip(std::move(writer));
} catch (...) {
  return base::fail(std::string(kZipFailed));
}

// rename() that refuses to replace an existing file. File systems without that flag get a
// hard link, which refuses an existing name the same way. Returns 0 or the errno.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::string bundle_file_name(std::string_view stamp, unsigned counter) {
  std::string name(kBundlePrefix);
  name += stamp;
  if (counter > 0) name += "-" + std::to_string(counter);
  name += kBundleExtension;
  return name;
}

base::Result<std::filesystem::path> place_bundle(const std::filesystem::path& partial,
                                                 const std::filesystem::path& folder, std::string_view stamp,
                                                 unsigned counter) {
  for (; counter <= kMaxBundleCounter; ++counter) {
    std::filesystem::path bundle = folder / bundle_file_name(stamp, counter);
    int error = rename_without_replacing(partial, bundle);
    if (error == 0) return bundle;
    if (error != EEXIST) return base::fail(classify_io_error(error));
  }
  return base::fail(classify_io_error(EEXIST));
}

base::Result<ExportResult> build_export_bundle(const std::filesystem::path& diag_dir, const BuildInfo& build,
                                               std::optional<std::string_view> launch_id,
                                               const std::map<std::string, std::string>& hooks,
                                               const std::optional<std::filesystem::path>& output_dir,
                                               const std::optional<std::filesystem::path>& user_profile,
                                               const base::Clock& clock) try {
  base::FileTime now = clock.wall();
  std::string exported_at = format_timestamp(now);
  std::string stamp = format_file_timestamp(now);

  LaunchSelection selection = select_launches(list_launch_files(diag_dir / kLaunchesFolder));
  base::Json manifest = build_manifest(build, launch_id, hooks, selection,
                                       crash_references_manifest(diag_dir, user_profile), exported_at);
  if (check_payload_shape(manifest, 0)) return base::fail(std::string(kManifestRejected));

  std::filesystem::path folder = output_dir ? *output_dir : diag_dir / kExportFolder;
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return base::fail(classify_io_error(created.value()));

  auto partial = open_partial(folder, stamp);
  if (!partial) return base::fail(partial.error());
  auto written = write_archive(partial->fd, selection.included, manifest, clock.wall());
  if (::close(partial->fd) != 0 && written) written = base::fail(std::string(kZipFailed));
  if (!written) {
    ::unlink(partial->path.c_str());
    return base::fail(written.error());
  }
  auto bundle = place_bundle(partial->path, folder, stamp, partial->counter);
  if (!bundle) {
    ::unlink(partial->path.c_str());
    return base::fail(bundle.error());
  }
  if (!output_dir) prune_export_bundles(folder, *bundle);
  // Whatever happened to the folder meanwhile, a result names a file that is there.
  struct stat placed {};
  if (::stat(bundle->c_str(), &placed) != 0) return base::fail(classify_io_error(errno));

  ExportResult result;
  result.path = bundle->string();
  result.bytes = static_cast<std::uint64_t>(placed.st_size);
  result.hold = std::move(partial->hold);
  result.launches = selection.included.size();
  result.dropped_lines = selection.dropped_lines;
  result.exported_at = std::move(exported_at);
  return result;
} catch (const std::bad_alloc&) {
  return base::fail(classify_io_error(ENOMEM));
} catch (...) {
  return base::fail(std::string(kZipFailed));
}

}  // namespace diagnostics
