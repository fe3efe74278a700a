#pragma once
// A per-test temporary folder, removed with everything in it when the test ends.
#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace testing_support
