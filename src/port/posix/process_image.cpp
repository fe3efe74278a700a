#include "port/posix/process_image.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "port/process_probe.h"

namespace port {
namespace posix {

namespace {
// What the system appends to the link of an executable that was removed or replaced.
constexpr std::string_view kDeletedSuffix = " (deleted)";
}  // namespace

std::optional<std::filesystem::path> read_process_image(std::optional<std::uint32_t> pid) {
  std::string link = pid ? "/proc/" + std::to_string(*pid) + "/exe" : std::string("/proc/self/exe");
  std::string target(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  if (target.ends_with(kDeletedSuffix)) target.resize(target.size() - kDeletedSuffix.size());
  return std::filesystem::path(target);
}

}  // namespace posix

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace port
