/*
 * Walks a folder up to a limit, handing each name to the caller, and separately reads one entry's
 * kind, size and modification time.
 */
#include "diagnostics/folder_listing.h"

#include <dirent.h>

#include <string_view>

#include "diagnostics/time_forms.h"

namespace diagnostics {

bool visit_folder_entries(const std::filesystem::path& folder, std::size_t limit,
                          const std::function<void(const std::string& name)>& visit) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return false;
  std::size_t examined = 0;
  while (examined < limit) {
    const struct dirent* entry = ::readdir(listing);
    // Null means the end of the folder or a read error; either ends the walk, and the result is
    // still true.
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++examined;  // every entry counts, also one that is then passed over
    visit(std::string(name));
  }
  ::closedir(listing);
  return true;
}

std::optional<EntryInfo> entry_info(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  // A link is grouped with folders because lstat describes the link itself, not its target.
  return EntryInfo{S_ISREG(info.st_mode), S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode),
                   static_cast<std::uint64_t>(info.st_size), filetime_from_unix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)};
}

}  // namespace diagnostics
