#include "base/io_errors.h"

#include <cerrno>
#include <cstring>

namespace base {

std::string io_error_code(int error_number) {
  switch (error_number) {
    case ENOENT: return "not_found";
    case EACCES:
    case EPERM: return "permission_denied";
    case EEXIST: return "already_exists";
    case EROFS: return "read_only";
    case EINVAL: return "invalid";
    case ETIMEDOUT: return "timed_out";
    case ENOSPC:
    case EDQUOT: return "storage_full";
    case EINTR: return "interrupted";
    case kWriteZero: return "write_zero";
    default: return "io_other";
  }
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not live in the buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace base
