#include "base/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/crypto.h"
#include "base/io_errors.h"

namespace base {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return kWriteZero;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

namespace {

// Reads at most `max_bytes` from `fd` and closes it.
Result<std::string> read_and_close(int fd, std::size_t max_bytes) {
  std::string out;
  char buffer[65536];
  while (out.size() < max_bytes) {
    std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      return fail(io_error_code(saved));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_code(errno));
  return read_and_close(fd, max_bytes);
}

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // A FIFO or a device put in the file's place must not hold up the caller: the open does
  // not block, and only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno == ELOOP ? std::string("not_regular") : io_error_code(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int saved = errno;
    ::close(fd);
    return fail(io_error_code(saved));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("not_regular");
  }
  // One byte more than allowed tells a file that is too large, or grew since the check.
  auto bytes = read_and_close(fd, max_bytes + 1);
  if (bytes && bytes->size() > max_bytes) return fail("too_large");
  return bytes;
}

namespace {

constexpr int kTempNameAttempts = 16;

// Creates a new file named `stem` and a random suffix; never opens an existing one. Returns
// the descriptor or -errno.
int create_unique(const std::filesystem::path& stem, std::filesystem::path& created) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kTempNameAttempts && error == EEXIST; ++attempt) {
    unsigned char random[8];
    if (!random_bytes(random, sizeof random)) return -EIO;
    std::filesystem::path candidate = stem;
    candidate += "." + hex_lower(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      created = std::move(candidate);
      return fd;
    }
    error = errno;
  }
  return -error;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes) {
  std::filesystem::path created;
  int fd = create_unique(temp, created);
  if (fd < 0) return fail(io_error_code(-fd));
  int error = write_all(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(created.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(created.c_str());
    return fail(io_error_code(error));
  }
  // Make the rename itself durable.
  int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok();
}

bool names_open_file(const std::filesystem::path& path, int fd) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

RemoveOutcome remove_unless_locked(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return RemoveOutcome::failed;
    return ::unlink(path.c_str()) == 0 ? RemoveOutcome::removed : RemoveOutcome::failed;
  }
  // Held while deleting, so the holder's test and this delete don't interleave.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return RemoveOutcome::in_use;
  }
  // The name may have been deleted and made anew since the open: the new file is not the
  // one whose lock was tested, so it is left alone.
  if (!names_open_file(path, fd)) {
    ::close(fd);
    return RemoveOutcome::failed;
  }
  bool removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed ? RemoveOutcome::removed : RemoveOutcome::failed;
}

std::filesystem::path absolute_or_same(const std::filesystem::path& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute;
}

FileLock::~FileLock() {
  if (fd >= 0) ::close(fd);
}

std::shared_ptr<const FileLock> lock_file_shared(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<const FileLock>(fd);
}

}  // namespace base
