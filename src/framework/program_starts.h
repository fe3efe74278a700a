#pragma once
// The programs the framework itself starts: an installer, and the program again after a
// restart. Both detached; nothing waits for them.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace framework {

base::Result<void> start_installer(const std::filesystem::path& installer, const std::vector<std::string>& arguments);
// Starts the program's own executable with `arguments` (program path first, dropped).
base::Result<void> relaunch_program(const std::vector<std::string>& arguments);

}  // namespace framework
