#pragma once
// File-system error kinds as short codes.
#include <string>

namespace base {

// The code for an errno value: "not_found", "permission_denied", "already_exists",
// "read_only", "invalid", "timed_out", "storage_full", "interrupted", else "io_other".
// The pseudo-errno -1 stands for a write that accepted no byte: "write_zero".
std::string io_error_code(int error_number);

inline constexpr int kWriteZero = -1;

// The system's message for an errno value followed by " (os error <code>)", the form in
// which a system error is placed in a message for the user.
std::string os_error_text(int error_number);

}  // namespace base
