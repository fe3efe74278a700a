#pragma once
// The path plugin's operations on path texts, with the rules of this desktop (POSIX: "/"
// separates, a path is absolute when it begins with "/"). Pure: nothing is read from the
// file system.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace framework {

// Drops "." and empty parts, takes ".." back a part (never above the root), keeps a
// trailing "/"; the empty path is ".".
std::string normalize_path(const std::string& path);
// The parts joined with "/" and normalized; no non-empty part: ".".
std::string join_paths(const std::vector<std::string>& parts);
// The absolute path the parts name, read from the last to the first absolute one and,
// when none is, from `current_folder`; normalized, without a trailing "/".
std::string resolve_paths(const std::vector<std::string>& parts, const std::string& current_folder);
bool is_absolute_path(const std::string& path);
// The path without its last part ("/a/b" -> "/a", "a" -> "", "/a" -> "/"); fails for "/"
// and "".
base::Result<std::string> dirname_of(const std::string& path);
// The last part's extension without its dot ("a.tar.gz" -> "gz"); fails when it has none
// (".bashrc", "a").
base::Result<std::string> extname_of(const std::string& path);
// The last part, less `ext` when it ends with it; fails for "/", "" and "..".
base::Result<std::string> basename_of(const std::string& path, const std::optional<std::string>& ext);

}  // namespace framework
