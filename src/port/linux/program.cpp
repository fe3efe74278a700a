// The running program's own facts, from /proc and the process.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "port/program.h"

namespace port {

// If the executable was deleted or replaced while running, Linux appends " (deleted)" to the
// link's target, and that text is returned unchanged.
base::Result<std::filesystem::path> executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return base::fail("cannot read the program's path: " + error.message());
  return path;
}

// A working folder that has since been removed gives a failed result, not an exception.
base::Result<std::filesystem::path> current_directory() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  if (error) return base::fail("cannot read the working folder: " + error.message());
  return path;
}

}  // namespace port
