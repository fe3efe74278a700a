// The POSIX form of the shared-file steps: lstat on the entry and its folders for links,
// realpath for the final path, and device, inode and size as the identity.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/io_errors.h"
#include "port/shared_file.h"

namespace port {

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool path_is_free_of_links(const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  // The path as given, not tidied: "a/link/.." must still look at "a/link".
  std::filesystem::path entry = path;
  while (entry != entry.root_path() && !entry.empty()) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) return false;
    std::filesystem::path parent = entry.parent_path();
    if (parent == entry) break;
    entry = std::move(parent);
  }
  return true;
}

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::filesystem::path(resolved);
}

std::optional<OpenedSharedFile> open_shared_file(const std::filesystem::path& path) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  // No link is followed, and a special file put in its place can't hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  ReadOnlyFile file(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return std::nullopt;
  OpenedSharedFile result;
  result.identity = {static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino),
                     static_cast<std::uint64_t>(opened.st_size)};
  result.file = std::move(file);
  return result;
}

base::Result<std::string> read_at_most(const ReadOnlyFile& file, std::size_t limit) {
  std::string bytes;
  bytes.resize(limit);
  std::size_t have = 0;
  while (have < limit) {
    ssize_t got = ::read(file.descriptor(), bytes.data() + have, limit - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::io_error_code(errno));
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace port
