#pragma once
// File helpers: whole-file reads with a size bound, and replacement of a file through a
// temporary file beside it so a reader sees the old bytes or the new ones, never a mix.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// Reads at most `max_bytes` of the file. The error is an io code of io_errors.h.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t max_bytes = static_cast<std::size_t>(-1));

// Reads a small file the program keeps for itself (settings, markers) without ever
// waiting: opened without blocking and without following a link in its last component,
// refused when it is not a regular file ("not_regular") or holds more than `max_bytes`
// ("too_large"). Other errors are io codes of io_errors.h.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

// Writes `bytes` to `temp`, flushes it to disk, then renames it over `target`. On failure
// the temporary file is removed and `target` is left as it was. The error is an io code.
Result<void> replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes);

// Writes all of `bytes` to the descriptor, repeating partial and interrupted writes.
// Returns 0 or the errno of the failure (a write that accepts no byte gives -1).
int write_all(int fd, std::string_view bytes);

}  // namespace base
