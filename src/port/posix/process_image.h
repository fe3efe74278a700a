#pragma once
// The executable of a process as /proc shows it, shared by both ports.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace port::posix {

// The target of /proc/<pid>/exe (/proc/self/exe for none), without the " (deleted)" the
// system adds when the file was replaced since the process started; none when the link
// can't be read (no such process, an ended one, or no access).
std::optional<std::filesystem::path> read_process_image(std::optional<std::uint32_t> pid);

}  // namespace port::posix
