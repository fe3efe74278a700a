#include "zyt/token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/io_errors.h"
#include "base/text.h"
#include "zyt/endpoint.h"
#include "zyt/options.h"

namespace zyt {
namespace {

// The runtime writes a small JSON file; anything far larger was not written by it.
constexpr std::size_t kTokenFileLimit = 64 * 1024;

enum class FileProblem { none, not_regular, too_large };

struct FileRead {
  std::string text;
  int error = 0;  // errno of a failed open or read
  FileProblem problem = FileProblem::none;
};

// The file's bytes, read only when it is a regular file no larger than the limit. It is
// opened without blocking, so a FIFO or a device planted at the path can neither hold
// the caller nor feed it without end; the type is checked again on the open file, in
// case the path was swapped between the two looks.
FileRead read_small_regular_file(const std::filesystem::path& path) {
  FileRead read;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    read.error = errno;
    return read;
  }
  if (!S_ISREG(status.st_mode)) {
    read.problem = FileProblem::not_regular;
    return read;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    read.error = errno;
    return read;
  }
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    read.problem = FileProblem::not_regular;
    return read;
  }
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      read.error = errno;
      break;
    }
    if (got == 0) break;
    if (read.text.size() + static_cast<std::size_t>(got) > kTokenFileLimit) {
      read.problem = FileProblem::too_large;
      break;
    }
    read.text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return read;
}

// A control character (CR and LF above all) would end the token's header line early and
// let the file's author add headers of their own to the shell's requests.
bool holds_control_character(std::string_view token) {
  std::size_t index = 0;
  while (index < token.size()) {
    auto code_point = base::next_code_point(token, index);
    if (!code_point || base::is_control_character(*code_point)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::filesystem::path> runtime_token_file(const base::Env& env) {
  auto home = user_profile(env);
  if (!home) return std::nullopt;
  return *home / ".rarevi" / "zyt-token.json";
}

base::Result<std::string> read_runtime_token(const base::Env& env) {
  auto file = runtime_token_file(env);
  if (!file) return base::fail("no home directory");
  auto read = read_small_regular_file(*file);
  if (read.problem == FileProblem::not_regular) {
    return base::fail("zyt token file at " + file->string() + " is not a regular file");
  }
  if (read.problem == FileProblem::too_large) {
    return base::fail("zyt token file at " + file->string() + " is larger than " +
                      std::to_string(kTokenFileLimit / 1024) + " KiB");
  }
  std::string problem;
  if (read.error != 0) {
    problem = base::os_error_text(read.error);
  } else if (base::utf8_lossy(read.text) != read.text) {
    problem = "stream did not contain valid UTF-8";
  }
  if (!problem.empty()) {
    return base::fail("zyt token not found at " + file->string() + " (" + problem +
                      ") \u2014 start zyt once first");
  }
  auto value = parse_json_with_message(read.text);
  if (!value) return base::fail("zyt token file unreadable: " + value.error());
  if (value->is_object()) {
    auto token = value->find("token");
    if (token != value->end() && token->is_string() && !token->get<std::string>().empty()) {
      if (holds_control_character(token->get_ref<const std::string&>())) {
        return base::fail("zyt token file unreadable: the token holds a control character");
      }
      return token->get<std::string>();
    }
  }
  return base::fail("zyt token file holds no token");
}

}  // namespace zyt
