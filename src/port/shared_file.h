#pragma once
// The file-system steps of taking in a shared file: looking at an entry without
// following links, its final path, and opening it read-only with an identity that tells
// one file from another (a file replaced under the same name has another identity).
//
// Threads: any thread; every call touches the file system, so none belongs on the UI thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace port {

// What tells one file on disk from another: the volume it is on, its number there, and
// its length when it was looked at.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file_index = 0;
  std::uint64_t length = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file open for reading; closed when destroyed.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  explicit ReadOnlyFile(int descriptor) : descriptor_(descriptor) {}
  ReadOnlyFile(ReadOnlyFile&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

struct OpenedSharedFile {
  ReadOnlyFile file;
  FileIdentity identity;
};

// True when the entry and every folder above it (all but the root) can be looked at and
// none of them is a link (symbolic link, junction, mount point).
bool path_is_free_of_links(const std::filesystem::path& path);

// The entry's final path (links resolved, normalised); none when it can't be had.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path);

// Opens a regular file that is no link for reading, with its identity; none when the
// entry is missing, a folder, a link or anything but a regular file, or can't be opened,
// or changed into one of those between the look and the open.
std::optional<OpenedSharedFile> open_shared_file(const std::filesystem::path& path);

// Reads from the open file to its end, at most `limit` bytes; the error is an io code.
base::Result<std::string> read_at_most(const ReadOnlyFile& file, std::size_t limit);

}  // namespace port
