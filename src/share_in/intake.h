#pragma once
// From a command-line argument to the path of a local file, by text alone (no file-system
// access): options, links, network and device paths are refused, file URLs are decoded
// and relative paths resolved against the launch's working folder.
#include <optional>
#include <string>
#include <string_view>

#include "base/path_flavour.h"

namespace share_in {

inline constexpr std::size_t kMaxArgumentBytes = 4096;

// The local path an argument names, or none.
std::optional<std::string> intake_shared_file(std::string_view argument,
                                              const std::optional<std::string>& working_folder,
                                              base::PathFlavour flavour = base::kHostPathFlavour);

// The path of a file URL, given the text after "file://"; none for a URL with a host,
// a query or fragment, a broken escape, bytes that are not UTF-8 or control characters.
std::optional<std::string> file_url_to_path(std::string_view rest, base::PathFlavour flavour = base::kHostPathFlavour);

// Windows: a drive letter, ":" and the root separator (C:\a, c:/a), nothing of the UNC,
// device or extended-length forms. POSIX: an absolute path not starting with "//".
bool is_local_drive_path(std::string_view path, base::PathFlavour flavour = base::kHostPathFlavour);

}  // namespace share_in
