#pragma once
// Scripts the headless port's process answers. Until scripted, the own executable is the
// real one and no other process is running.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace port::headless {

// What own_executable_path answers from now on.
void script_own_executable(std::optional<std::filesystem::path> path);

// Process `pid` runs from `image` (none: it has ended).
void script_process(std::uint32_t pid, std::optional<std::filesystem::path> image);

// Back to the unscripted answers.
void reset_process_script();

}  // namespace port::headless
