/*
 * Finds the executable behind a process through posix::read_process_image, where an absent pid
 * stands for the calling process.
 */
#include "port/posix/process_image.h"
#include "port/process_probe.h"

namespace port {

std::optional<std::filesystem::path> own_executable_path() { return posix::read_process_image(std::nullopt); }

std::optional<std::filesystem::path> running_process_image(std::uint32_t pid) {
  return posix::read_process_image(pid);
}

}  // namespace port
