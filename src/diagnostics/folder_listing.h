#pragma once
// The bounded folder walk shared by the launch-file listing and the crash-report scan.
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"

namespace diagnostics {

// Calls `visit` with the name of each of the first `limit` entries of the folder ("."
// and ".." are not entries); false when the folder can't be listed.
bool visit_folder_entries(const std::filesystem::path& folder, std::size_t limit,
                          const std::function<void(const std::string& name)>& visit);

// What the listing tells of an entry, links not followed; none when it can't be read.
struct EntryInfo {
  bool regular = false;
  bool folder_or_link = false;
  std::uint64_t bytes = 0;
  base::FileTime modified = 0;
};
std::optional<EntryInfo> entry_info(const std::filesystem::path& path);

}  // namespace diagnostics
