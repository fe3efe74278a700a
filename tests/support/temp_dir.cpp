/*
 * Gives tests a scratch folder, raw whole-file reads and writes, and a set of awkward things to
 * put where a small file is expected. The folder is made on construction and its tree deleted on
 * destruction, with errors on the way out ignored because a destructor must not throw.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ov-test-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer it is given, so the pattern must be a writable string.
  char* made = ::mkdtemp(pattern.data());
  path_ = made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore permissions that tests took away so the folder can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Runs before the iterator steps into the folder, so one that a test had locked can be
    // entered.
    if (it->is_directory(ignored)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void write_text(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<OddFile> odd_files(const std::string& content, std::size_t limit) {
  return {
      {"a FIFO", [](const std::filesystem::path& file) { ::mkfifo(file.c_str(), 0600); }},
      {"a link to a file",
       [content](const std::filesystem::path& file) {
         write_text(file.parent_path() / "elsewhere", content);
         std::filesystem::create_symlink(file.parent_path() / "elsewhere", file);
       }},
      {"a file over the limit",
       [content, limit](const std::filesystem::path& file) { write_text(file, content + std::string(limit, ' ')); }},
  };
}

}  // namespace testing_support
