#pragma once
// Child processes: the one way the shell starts programs. Both ports share the POSIX
// implementation. Our own pipe ends are close-on-exec, SIGPIPE is ignored once a process
// has been spawned, and an exit status is reaped once and then kept, so that several
// callers (the health monitor, the supervisor) can all ask.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace port {

// File names of the local runtime's programs on this system. The Windows names are kept
// as data for the Windows port.
inline constexpr const char* kSupervisorFileName = "zyt-supervisor";
inline constexpr const char* kSupervisorFileNameWindows = "zyt-supervisor.exe";
// The shipped interpreter, relative to the shipped runtime's folder.
inline constexpr const char* kShippedInterpreter = "python/bin/python3";
inline constexpr const char* kShippedInterpreterWindows = "python\\python.exe";

// True for a regular file that this process may run: on POSIX one with an execute
// permission for our effective user (a file without it can't be started, so it is no
// candidate for a program search).
bool is_startable_program(const std::filesystem::path& path);

// An open file descriptor owned by the holder; closed when the last holder lets go.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Opens (creating or truncating) a file for a child's output; close-on-exec in the shell.
base::Result<std::shared_ptr<FileHandle>> open_output_file(const std::filesystem::path& path);
// A second descriptor of the same open file, close-on-exec.
base::Result<std::shared_ptr<FileHandle>> duplicate_file(const FileHandle& file);

// Where one standard stream of a child goes.
struct StreamTarget {
  enum class Kind { Inherit, Null, File, Pipe };
  Kind kind = Kind::Inherit;
  std::shared_ptr<FileHandle> file;  // Kind::File

  static StreamTarget inherit() { return {Kind::Inherit, nullptr}; }
  static StreamTarget null() { return {Kind::Null, nullptr}; }
  static StreamTarget pipe() { return {Kind::Pipe, nullptr}; }
  static StreamTarget to_file(std::shared_ptr<FileHandle> file) { return {Kind::File, std::move(file)}; }
};

struct SpawnRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program itself
  // The starting environment; none means the shell's own.
  std::optional<std::map<std::string, std::string>> base_environment;
  // Applied over the starting environment: a value sets the variable, none removes it.
  std::map<std::string, std::optional<std::string>> environment_changes;
  std::optional<std::filesystem::path> working_folder;  // none: the shell's own
  StreamTarget standard_input = StreamTarget::inherit();
  StreamTarget standard_output = StreamTarget::inherit();
  StreamTarget standard_error = StreamTarget::inherit();
  // The child leads a session of its own, so a hang-up of the shell's terminal or
  // session does not reach it.
  bool new_session = false;
  // The shell lets go at once: nothing to wait for and no zombie left behind.
  bool detached = false;
};

// How a child ended. `signal` is set when a signal ended it; `code` is then 128 + signal.
struct ExitStatus {
  std::int32_t code = 0;
  std::optional<int> signal;
};

struct ChildState;

// A child the shell keeps. Copies share one state; the exit status is reaped once.
struct Child {
  std::shared_ptr<ChildState> state;
};

struct Spawned {
  std::uint32_t pid = 0;
  std::optional<Child> child;  // none for a detached start
  // Our ends of the pipes asked for.
  std::shared_ptr<FileHandle> input;
  std::shared_ptr<FileHandle> output;
  std::shared_ptr<FileHandle> error;
};

// A start failure: the system's description and its error number.
struct SpawnError {
  std::string text;
  std::optional<std::int32_t> os_error;
};

// Starts the program. Fails when it can't be started (including when exec fails).
std::variant<Spawned, SpawnError> spawn_process(const SpawnRequest& request);

// The child's process id.
std::uint32_t child_pid(const Child& child);

// Checks without waiting: the exit status once it has ended, none while it runs.
base::Result<std::optional<ExitStatus>> check_exit(const Child& child);

// Waits for the child to end.
base::Result<ExitStatus> wait_exit(const Child& child);

// Ends the child at once (it is then reported as killed).
base::Result<void> kill_child(const Child& child);

// Who may receive what the shell sends to a loopback port.
// The user id of the running process.
std::uint32_t current_user_id();
// The owners (user ids) of the TCP sockets that listen on `port` on a loopback or
// wildcard address. Fails when the system's socket tables can't be read.
base::Result<std::vector<std::uint32_t>> loopback_listener_owners(std::uint16_t port);
// The same, read from the text of one socket table in the form of /proc/net/tcp or tcp6.
std::vector<std::uint32_t> listener_owners_in_table(std::string_view table, std::uint16_t port);

}  // namespace port
