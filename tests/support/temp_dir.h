#pragma once
// A per-test temporary folder, removed with everything in it when the test ends.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view leaf) const { return path_ / leaf; }

 private:
  std::filesystem::path path_;
};

// Writes the bytes to the file, creating parent folders.
void write_text(const std::filesystem::path& path, std::string_view bytes);
// The whole file, or an empty text when it can't be read.
std::string read_text(const std::filesystem::path& path);

// Things other than a small regular file that can stand where a program's own small file
// is expected: a FIFO, a link to a file holding `content`, and a file of `content` padded
// past `limit` bytes. Each places itself at the path it is given, in an existing folder.
struct OddFile {
  std::string what;
  std::function<void(const std::filesystem::path& file)> place;
};
std::vector<OddFile> odd_files(const std::string& content, std::size_t limit);

}  // namespace testing_support
