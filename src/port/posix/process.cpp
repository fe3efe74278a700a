// POSIX child processes, shared by the headless and the Linux port.
//
// Everything a child needs (arguments, environment, descriptors) is prepared before fork,
// so the child only makes async-signal-safe calls until exec. A start failure in the
// child (chdir, exec) travels back over a close-on-exec pipe as an errno value.
#include "port/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include "base/files.h"
#include "base/io_errors.h"
#include "base/thread.h"

extern char** environ;

namespace port {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<std::shared_ptr<FileHandle>> open_output_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return base::fail(base::os_error_text(errno));
  return std::make_shared<FileHandle>(fd);
}

base::Result<std::shared_ptr<FileHandle>> duplicate_file(const FileHandle& file) {
  int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return base::fail(base::os_error_text(errno));
  return std::make_shared<FileHandle>(fd);
}

struct ChildState {
  pid_t pid = 0;
  std::mutex mutex;
  std::optional<ExitStatus> status;

  ~ChildState();
};

namespace {

ExitStatus status_from_wait(int raw) {
  ExitStatus status;
  if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
    status.code = 128 + WTERMSIG(raw);
  } else {
    status.code = WEXITSTATUS(raw);
  }
  return status;
}

// One message from a starting child: what happened and a number.
struct StartMessage {
  std::int32_t kind;
  std::int32_t value;
};
constexpr std::int32_t kStartFailed = 1;    // value: errno of chdir, exec or fork
constexpr std::int32_t kGrandchildPid = 2;  // value: the detached program's pid

void send_start_message(int fd, std::int32_t kind, std::int32_t value) {
  StartMessage message{kind, value};
  while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// In the child: streams in place, signals as a fresh program expects them, every other
// inherited descriptor closed at exec, then the program.
[[noreturn]] void become_program(const std::array<int, 3>& sources, const char* working_folder,
                                 const char* program, char* const* argv, char* const* envp,
                                 int report_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &default_action, nullptr);

  for (int target = 0; target < 3; ++target) {
    if (sources[target] >= 0 && ::dup2(sources[target], target) < 0) {
      send_start_message(report_fd, kStartFailed, errno);
      _exit(127);
    }
  }
  // Descriptors that other parts of the process opened without close-on-exec must not
  // leak into the child; failure (an old kernel) leaves them as they are.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  if (working_folder && ::chdir(working_folder) != 0) {
    send_start_message(report_fd, kStartFailed, errno);
    _exit(127);
  }
  ::execve(program, argv, envp);
  send_start_message(report_fd, kStartFailed, errno);
  _exit(127);
}

std::map<std::string, std::string> process_environment() {
  std::map<std::string, std::string> values;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    values.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return values;
}

void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
  });
}

SpawnError spawn_error(int error_number) {
  return SpawnError{base::os_error_text(error_number), error_number};
}

// A descriptor number of 3 or above, so that placing one stream never overwrites the
// source of another.
base::Result<FileHandle> above_standard_streams(int fd) {
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return base::fail(base::os_error_text(errno));
  return FileHandle(moved);
}

}  // namespace

ChildState::~ChildState() {
  if (status || pid <= 0) return;
  // A child that the shell lets go of still has to be reaped once it ends, or it stays a
  // zombie until the shell exits. Waiting does not end it.
  pid_t child = pid;
  bool started = false;
  base::spawn_thread("child-reaper", [child] {
    int raw = 0;
    while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
  }, 64 * 1024, &started).detach();
}

std::variant<Spawned, SpawnError> spawn_process(const SpawnRequest& request) {
  ignore_sigpipe_once();

  std::vector<std::string> argument_texts;
  argument_texts.push_back(request.program.string());
  for (const auto& argument : request.arguments) argument_texts.push_back(argument);
  std::vector<char*> argv;
  for (auto& text : argument_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  auto environment = request.base_environment ? *request.base_environment : process_environment();
  for (const auto& [name, value] : request.environment_changes) {
    if (value) {
      environment[name] = *value;
    } else {
      environment.erase(name);
    }
  }
  std::vector<std::string> environment_texts;
  for (const auto& [name, value] : environment) environment_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : environment_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::string working_folder = request.working_folder ? request.working_folder->string() : "";
  std::string program = request.program.string();

  // Sources of the three streams, all close-on-exec and numbered 3 or above.
  Spawned spawned;
  std::array<FileHandle, 3> child_ends;
  std::array<int, 3> sources{-1, -1, -1};
  std::shared_ptr<FileHandle> null_device;
  const std::array<const StreamTarget*, 3> targets{&request.standard_input, &request.standard_output,
                                                   &request.standard_error};
  for (int index = 0; index < 3; ++index) {
    const StreamTarget& target = *targets[index];
    int fd = -1;
    switch (target.kind) {
      case StreamTarget::Kind::Inherit:
        continue;
      case StreamTarget::Kind::Null:
        if (!null_device) {
          int opened = ::open("/dev/null", O_RDWR | O_CLOEXEC);
          if (opened < 0) return spawn_error(errno);
          null_device = std::make_shared<FileHandle>(opened);
        }
        fd = null_device->fd();
        break;
      case StreamTarget::Kind::File:
        if (!target.file || !target.file->valid()) return spawn_error(EBADF);
        fd = target.file->fd();
        break;
      case StreamTarget::Kind::Pipe: {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return spawn_error(errno);
        // Standard input: the child reads, we write. Output streams: the reverse.
        FileHandle read_end(ends[0]);
        FileHandle write_end(ends[1]);
        auto& ours = index == 0 ? spawned.input : index == 1 ? spawned.output : spawned.error;
        if (index == 0) {
          ours = std::make_shared<FileHandle>(std::move(write_end));
          child_ends[index] = std::move(read_end);
        } else {
          ours = std::make_shared<FileHandle>(std::move(read_end));
          child_ends[index] = std::move(write_end);
        }
        fd = child_ends[index].fd();
        break;
      }
    }
    if (fd < 3) {
      auto moved = above_standard_streams(fd);
      if (!moved) return SpawnError{moved.error(), std::nullopt};
      child_ends[index] = std::move(*moved);
      fd = child_ends[index].fd();
    }
    sources[index] = fd;
  }

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return spawn_error(errno);
  FileHandle report_read(report[0]);
  FileHandle report_write(report[1]);

  const char* folder = request.working_folder ? working_folder.c_str() : nullptr;
  bool detached = request.detached;
  bool new_session = request.new_session || request.detached;

  pid_t pid = ::fork();
  if (pid < 0) return spawn_error(errno);
  if (pid == 0) {
    if (new_session) ::setsid();
    if (!detached) {
      become_program(sources, folder, program.c_str(), argv.data(), envp.data(), report_write.fd());
    }
    // Detached: this middle process starts the program and ends at once, so the program
    // belongs to init (or the nearest subreaper) and never becomes our zombie.
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      send_start_message(report_write.fd(), kStartFailed, errno);
      _exit(1);
    }
    if (grandchild == 0) {
      become_program(sources, folder, program.c_str(), argv.data(), envp.data(), report_write.fd());
    }
    send_start_message(report_write.fd(), kGrandchildPid, grandchild);
    _exit(0);
  }

  report_write = FileHandle();
  for (auto& end : child_ends) end = FileHandle();

  std::optional<int> start_error;
  std::optional<pid_t> program_pid;
  if (!detached) program_pid = pid;
  for (;;) {
    StartMessage message{};
    ssize_t got = ::read(report_read.fd(), &message, sizeof message);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof message)) break;
    if (message.kind == kStartFailed) start_error = message.value;
    if (message.kind == kGrandchildPid) program_pid = message.value;
  }

  if (detached || start_error) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  if (start_error) return spawn_error(*start_error);
  if (!program_pid) return spawn_error(ECHILD);

  spawned.pid = static_cast<std::uint32_t>(*program_pid);
  if (!detached) {
    auto state = std::make_shared<ChildState>();
    state->pid = pid;
    spawned.child = Child{std::move(state)};
  }
  return spawned;
}

std::uint32_t child_pid(const Child& child) { return static_cast<std::uint32_t>(child.state->pid); }

base::Result<std::optional<ExitStatus>> check_exit(const Child& child) {
  ChildState& state = *child.state;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.status) return std::optional<ExitStatus>(state.status);
  for (;;) {
    int raw = 0;
    pid_t got = ::waitpid(state.pid, &raw, WNOHANG);
    if (got == state.pid) {
      state.status = status_from_wait(raw);
      return std::optional<ExitStatus>(state.status);
    }
    if (got == 0) return std::optional<ExitStatus>();
    if (errno != EINTR) return base::fail(base::os_error_text(errno));
  }
}

base::Result<ExitStatus> wait_exit(const Child& child) {
  for (;;) {
    auto checked = check_exit(child);
    if (!checked) return base::fail(checked.error());
    if (*checked) return **checked;
    // Wait without reaping, so the status is still there for check_exit to keep.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child.state->pid), &info, WEXITED | WNOWAIT) != 0 &&
        errno != EINTR) {
      return base::fail(base::os_error_text(errno));
    }
  }
}

base::Result<void> kill_child(const Child& child) {
  ChildState& state = *child.state;
  std::lock_guard<std::mutex> lock(state.mutex);
  // Not yet reaped, so the pid still names our child and not a stranger.
  if (state.status) return base::ok();
  if (::kill(state.pid, SIGKILL) != 0 && errno != ESRCH) return base::fail(base::os_error_text(errno));
  return base::ok();
}

std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::geteuid()); }

bool is_startable_program(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

namespace {

// The address bytes of one table field: the kernel prints each 32-bit word in host order.
std::optional<std::vector<unsigned char>> address_bytes(std::string_view hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::vector<unsigned char> bytes;
  for (std::size_t word = 0; word < hex.size(); word += 8) {
    std::uint32_t value = 0;
    for (std::size_t i = word; i < word + 8; ++i) {
      char c = hex[i];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    unsigned char raw[4];
    std::memcpy(raw, &value, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
  }
  return bytes;
}

// Whether a listener bound there takes connections made to 127.0.0.1.
bool reachable_from_loopback(const std::vector<unsigned char>& bytes) {
  static const std::vector<unsigned char> any4(4, 0), loop4{127, 0, 0, 1}, any6(16, 0);
  static const std::vector<unsigned char> mapped_loop{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  return bytes == any4 || bytes == loop4 || bytes == any6 || bytes == mapped_loop;
}

}  // namespace

std::vector<std::uint32_t> listener_owners_in_table(std::string_view table, std::uint16_t port) {
  constexpr std::string_view kListen = "0A";
  std::vector<std::uint32_t> owners;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (state != kListen) continue;
    auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    auto bytes = address_bytes(std::string_view(local).substr(0, colon));
    if (!bytes || !reachable_from_loopback(*bytes)) continue;
    unsigned long listened = 0;
    try {
      listened = std::stoul(local.substr(colon + 1), nullptr, 16);
      if (listened != port) continue;
      owners.push_back(static_cast<std::uint32_t>(std::stoul(uid)));
    } catch (const std::exception&) {
      continue;
    }
  }
  return owners;
}

base::Result<std::vector<std::uint32_t>> loopback_listener_owners(std::uint16_t port) {
  std::vector<std::uint32_t> owners;
  bool any_read = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto text = base::read_file(table, 16 * 1024 * 1024);
    if (!text) continue;
    any_read = true;
    auto found = listener_owners_in_table(*text, port);
    owners.insert(owners.end(), found.begin(), found.end());
  }
  if (!any_read) return base::fail("the system's socket tables can't be read");
  return owners;
}

}  // namespace port
