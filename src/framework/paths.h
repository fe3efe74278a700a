#pragma once
// The framework's path resolver: the program's own folders under the user's data
// folders, and the folder its resources ship in.
//
// Threads: any thread.
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "framework/app.h"

namespace framework {

// The local data folder joined with the application identifier; none without one.
std::optional<std::filesystem::path> app_local_data_folder(const App& app);
// The roaming data folder joined with the application identifier; none without one.
std::optional<std::filesystem::path> app_roaming_data_folder(const App& app);
// The folder that holds the program's executable.
base::Result<std::filesystem::path> resource_folder();

}  // namespace framework
