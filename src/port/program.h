#pragma once
// Facts about the running program that come from the system.
//
// Threads: any thread.
#include <filesystem>

#include "base/result.h"

namespace port {

// The program's own executable file.
base::Result<std::filesystem::path> executable_path();
// The process's current working folder.
base::Result<std::filesystem::path> current_directory();

}  // namespace port
