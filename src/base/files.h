#pragma once
// File helpers: whole-file reads with a size bound, and replacement of a file through a
// temporary file beside it so a reader sees the old bytes or the new ones, never a mix.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// Reads at most `max_bytes` of the file. The error is an io code of io_errors.h.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t max_bytes = static_cast<std::size_t>(-1));

// Reads a small file the program keeps for itself (settings, markers) without ever
// waiting: opened without blocking and without following a link in its last component,
// refused when it is not a regular file ("not_regular") or holds more than `max_bytes`
// ("too_large"). Other errors are io codes of io_errors.h.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

// Writes `bytes` to a new temporary file named `temp` followed by a unique suffix, flushes
// it to disk, then renames it over `target`. The temporary file is always created new, so
// a link, a pipe or another writer's file already at such a name is never written through.
// On failure the temporary file is removed and `target` is left as it was. The error is an
// io code.
Result<void> replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes);

// Whether `path` (not followed if a link) still names the file open on `fd`: a name can be
// deleted and made anew between an open and what follows it.
bool names_open_file(const std::filesystem::path& path, int fd);

// What became of a file that is deleted only when nobody holds a lock on it.
enum class RemoveOutcome { removed, in_use, failed };

// Deletes the file unless a process holds an advisory lock (flock) on it; links are not
// followed. A file that can't be opened to test its lock is deleted as usual.
RemoveOutcome remove_unless_locked(const std::filesystem::path& path);

// A shared advisory lock (flock) on a file, held until the last copy is dropped; it keeps
// remove_unless_locked from deleting the file meanwhile.
struct FileLock {
  explicit FileLock(int fd) : fd(fd) {}
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  int fd;
};

// A shared lock on the file at `path` (links not followed); none when it can't be had.
std::shared_ptr<const FileLock> lock_file_shared(const std::filesystem::path& path);

// The path made absolute against the working folder; the path as it is when that fails.
// The file manager and the other programs a path is handed to want absolute ones.
std::filesystem::path absolute_or_same(const std::filesystem::path& path);

// Writes all of `bytes` to the descriptor, repeating partial and interrupted writes.
// Returns 0 or the errno of the failure (a write that accepts no byte gives -1).
int write_all(int fd, std::string_view bytes);

}  // namespace base
