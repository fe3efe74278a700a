#pragma once
// What makes two saved paths the same, and the set of saved paths kept by that rule.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/path_flavour.h"
#include "save_out/state.h"

namespace save_out {

// A text that is equal for two paths exactly when they name the same path component by
// component: repeated and trailing separators and "." components don't count, every
// other component compares exactly. On Windows text slash and backslash both separate
// and a drive letter matches in either case.
std::string saved_path_key(std::string_view path, base::PathFlavour flavour = base::kHostPathFlavour);

// Adds `path` unless an equal one is there; a lock left poisoned is taken over.
void remember_saved(Saved& saved, const std::filesystem::path& path);

// The stored path equal to `path`, if any.
std::optional<std::filesystem::path> find_saved(Saved& saved, std::string_view path);

}  // namespace save_out
