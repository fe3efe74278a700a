/*
 * Gives readers that take a path a file holding the current input: the path is made once, in a
 * temporary folder named after the process id.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

namespace fuzz_support {

const std::filesystem::path& scratch_file() {
  static const std::filesystem::path path = [] {
    auto folder = std::filesystem::temp_directory_path() / ("ov-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / "input.jsonl";
  }();
  return path;
}

void write_scratch(std::string_view bytes) {
  int fd = ::open(scratch_file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  expect(fd >= 0, "scratch file opens");
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered, so the next one continues from there.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    expect(n > 0, "scratch file takes the input");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace fuzz_support
