#include "base/io_errors.h"

#include <cerrno>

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

}  // namespace base
