/*
 * Turns base64 text into a file at a place the user picks, and later shows that file in its
 * folder. Both commands first compare the caller's window label with the main window's. Saving
 * decodes before it asks, so bad or oversized data fails without a dialog. The path enters the
 * shared `Saved` state after the write has succeeded, and revealing looks paths up there, so a
 * cancelled or failed save adds nothing to reveal.
 */
#include "save_out/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "diagnostics/writer.h"
#include "save_out/saved_paths.h"

namespace save_out {
namespace {

constexpr const char* kMainWindowLabel = "main";
constexpr int kTempAttempts = 16;

// A name beside `target` that nobody uses yet, created empty and open for writing.
base::Result<std::pair<std::filesystem::path, int>> create_temp_beside(const std::filesystem::path& target,
                                                                        mode_t mode) {
  // A name already taken leads to another try with a new suffix; other errors, such as a missing
  // folder, end the loop at once.
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string suffix = base::uuid_v4().substr(0, 8);
    // Short and fixed in form, so that a long chosen name can't make it too long.
    std::filesystem::path temp = target.parent_path() / (".orvantide-save-" + suffix + ".partial");
    // O_EXCL makes the open fail on an existing name, so no other file is written into.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return std::make_pair(temp, fd);
    if (errno != EEXIST) break;
  }
  return base::fail(kWriteFailed);
}

}  // namespace

base::Result<std::string> decode_save_bytes(std::string text, const SaveLimits& limits) {
  // With the default limits, 209,715,200 bytes encode to 279,620,268 characters, which leaves 3
  // for white space around them.
  if (text.size() > limits.max_text) return base::fail(kTooLarge);
  std::optional<std::string> bytes = base::base64_decode(base::trim_unicode(text));
  std::string().swap(text);  // the text is not needed once decoded
  if (!bytes) return base::fail(kBadData);
  // Still needed after the text check: 279,620,268 characters without padding decode to
  // 209,715,201 bytes, one too many.
  if (bytes->size() > limits.max_bytes) return base::fail(kTooLarge);
  return std::move(*bytes);
}

base::Result<void> write_saved_file(const std::filesystem::path& chosen, std::string_view bytes) {
  std::filesystem::path target = chosen;
  mode_t mode = 0666;  // the process's umask applies to a new file
  bool replacing = false;
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) {
    // A link chosen in the dialog means the file it points to.
    if (S_ISLNK(existing.st_mode)) {
      std::error_code error;
      // Resolved so that the rename below replaces the file and not the link; a dangling link
      // fails here.
      target = std::filesystem::canonical(chosen, error);
      if (error || ::stat(target.c_str(), &existing) != 0) return base::fail(kWriteFailed);
    }
    if (!S_ISREG(existing.st_mode)) return base::fail(kWriteFailed);
    // A file nobody may write to is kept, whoever runs the program.
    if ((existing.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return base::fail(kWriteFailed);
    // Drops the file type bits: 0100664 becomes 0664. Under umask 022 the temporary file would
    // start as 0644, hence the fchmod later.
    mode = existing.st_mode & 07777;
    replacing = true;
  }
  // The same folder keeps the rename within one file system.
  auto temp = create_temp_beside(target, mode);
  if (!temp) return base::fail(temp.error());
  auto [temp_path, fd] = *temp;
  int error = base::write_all(fd, bytes);
  // The replaced file's permissions stay as they were.
  if (error == 0 && replacing && ::fchmod(fd, mode) != 0) error = errno;
  // The data is flushed before the rename, so a crash can't leave the final name on unwritten
  // contents.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // The descriptor is closed even after a failure, and the first error is kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp_path.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp_path.c_str());
    return base::fail(kWriteFailed);
  }
  return base::ok();
}

base::Result<std::optional<std::filesystem::path>> save_file(SaveRequest request, Saved& saved,
                                                             const StartFolders& folders, const AskForPath& ask,
                                                             const SaveLimits& limits) {
  if (request.window_label != kMainWindowLabel) return base::fail(kNotTheAppWindow);
  auto bytes = decode_save_bytes(std::move(request.bytes_b64), limits);
  if (!bytes) return base::fail(bytes.error());
  std::string name = sanitize_suggested_name(request.suggested_name);
  std::optional<std::filesystem::path> folder = choose_start_folder(name, folders);

  auto chosen = ask(name, folder);
  if (!chosen) return base::fail(chosen.error());
  // A cancel is a success without a path.
  if (!*chosen) return std::optional<std::filesystem::path>();

  auto written = write_saved_file(**chosen, *bytes);
  std::string().swap(*bytes);
  if (!written) return base::fail(written.error());
  remember_saved(saved, **chosen);
  diagnostics::record(kSavedRecord, {});
  return *chosen;
}

base::Result<void> reveal_saved(std::string_view window_label, std::string_view path, Saved& saved,
                                const std::function<base::Result<void>(const std::filesystem::path&)>& reveal) {
  if (window_label != kMainWindowLabel) return base::fail(kNotTheAppWindow);
  auto stored = find_saved(saved, path);
  if (!stored) return base::fail(kNotSavedHere);
  return reveal(*stored);
}

}  // namespace save_out
