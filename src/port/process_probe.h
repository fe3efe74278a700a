#pragma once
// Questions about processes that change nothing: this process's id and executable, and
// whether another process is still running and from which executable.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace port {

// The id of this process.
std::uint32_t current_process_id();

// The path of this program's executable as the system reports it; none when it can't
// be had.
std::optional<std::filesystem::path> own_executable_path();

// The executable path of process `pid` while it is running; none when no such process
// runs, it has ended, or its executable can't be read.
std::optional<std::filesystem::path> running_process_image(std::uint32_t pid);

}  // namespace port
