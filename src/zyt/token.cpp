#include "zyt/token.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/io_errors.h"
#include "base/text.h"
#include "zyt/endpoint.h"
#include "zyt/options.h"

namespace zyt {
namespace {

// The whole file, or the errno of the failure.
std::variant<std::string, int> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      return error;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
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
  auto read = read_whole_file(*file);
  std::string problem;
  if (auto* error = std::get_if<int>(&read)) {
    problem = base::os_error_text(*error);
  } else if (base::utf8_lossy(std::get<std::string>(read)) != std::get<std::string>(read)) {
    problem = "stream did not contain valid UTF-8";
  }
  if (!problem.empty()) {
    return base::fail("zyt token not found at " + file->string() + " (" + problem +
                      ") \u2014 start zyt once first");
  }
  auto value = parse_json_with_message(std::get<std::string>(read));
  if (!value) return base::fail("zyt token file unreadable: " + value.error());
  if (value->is_object()) {
    auto token = value->find("token");
    if (token != value->end() && token->is_string() && !token->get<std::string>().empty()) {
      return token->get<std::string>();
    }
  }
  return base::fail("zyt token file holds no token");
}

}  // namespace zyt
