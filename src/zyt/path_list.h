#pragma once
// The PATH handed to runtime children and searched for the installed supervisor. The
// Windows rules (";" between entries, double quotes grouping) are kept as pure functions
// for the Windows port; here the POSIX rules apply (":" between entries, no quoting).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"

namespace zyt {

enum class PathRules { Posix, Windows };

#ifdef _WIN32
inline constexpr PathRules kNativePathRules = PathRules::Windows;
#else
inline constexpr PathRules kNativePathRules = PathRules::Posix;
#endif

// The entries of a PATH value; empty entries are kept.
std::vector<std::string> split_path_list(std::string_view value, PathRules rules);

// The entries joined again; none when an entry can't be written (Windows: it holds a
// double quote; POSIX: it holds ":").
std::optional<std::string> join_path_list(const std::vector<std::string>& entries, PathRules rules);

// PATH as children get it: split and joined again, or unchanged when the join fails;
// empty when PATH is not set.
std::string child_path_env(const base::Env& env, PathRules rules = kNativePathRules);

// Whether a PATH entry names a folder on its own, not relative to the working folder.
bool is_absolute_entry(std::string_view entry, PathRules rules);

// The first program `file_name` that can be started (a regular file, executable by us)
// in the absolute entries of the PATH value, in order.
// Empty and relative entries are skipped: they would find a program planted in whatever
// folder the shell happens to run in.
std::optional<std::filesystem::path> find_on_path(std::string_view path_value, std::string_view file_name);

}  // namespace zyt
