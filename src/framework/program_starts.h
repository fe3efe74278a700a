#pragma once
// The programs the framework itself starts: an installer, and the program again after a
// restart. Both detached; nothing waits for them.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace framework {

// True when the path names a regular file (links followed) that this user may execute.
bool is_startable_installer(const std::filesystem::path& installer);

// Starts the installer detached; fails, starting nothing, unless it is startable.
base::Result<void> start_installer(const std::filesystem::path& installer, const std::vector<std::string>& arguments);
// Starts the program's own executable with `arguments` (program path first, dropped).
base::Result<void> relaunch_program(const std::vector<std::string>& arguments);

}  // namespace framework
