/*
 * Starts real child processes and checks what they inherit, how their end is reported and what is
 * left of them afterwards. Most tests fill a SpawnRequest, start it through spawn_ok, and then
 * read the child's pipe, wait for it or signal it, comparing the answers with what the kernel says
 * through kill, getsid and waitpid. Output is drained before the wait, since a child blocked on a
 * full pipe would not exit. The last two tests cover finding the users that own a listening
 * loopback port, first from fixed table text and then from a live socket.
 */
#include "port/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/json.h"
#include "peers/runtime_stand_in.h"
#include "support/temp_dir.h"

namespace {

using testing_peers::peer_python;

// Stops at end of input or at a read error. End of input comes only once each copy of the pipe's
// write end is closed, so a leaked copy would make this hang.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// Uses ADD_FAILURE because the fatal ASSERT macros need a function that returns void. After a
// failed start the caller gets an empty Spawned, with the test already marked as failed.
port::Spawned spawn_ok(const port::SpawnRequest& request) {
  auto started = port::spawn_process(request);
  if (auto* error = std::get_if<port::SpawnError>(&started)) {
    ADD_FAILURE() << "spawn failed: " << error->text;
    return {};
  }
  return std::get<port::Spawned>(std::move(started));
}

// Runs a Python snippet with its standard output on a pipe and returns what it printed.
std::string python_output(port::SpawnRequest request, const std::string& code) {
  request.program = peer_python();
  request.arguments = {"-c", code};
  request.standard_output = port::StreamTarget::pipe();
  auto spawned = spawn_ok(request);
  // Read first, wait second: a child with more output than the pipe holds would block in its write
  // and the wait would not return.
  std::string text = read_all(spawned.output->fd());
  EXPECT_TRUE(port::wait_exit(*spawned.child).ok());
  return text;
}

TEST(Process, ChildGetsTheEditedEnvironmentAndWorkingFolder) {
  testing_support::TempDir folder;
  port::SpawnRequest request;
  request.base_environment = std::map<std::string, std::string>{
      {"KEEP", "kept"}, {"PYTHONHOME", "/nowhere"}, {"PATH", "/old"}};
  // The changes are laid over the base: PATH is replaced, ADDED is new, and an empty optional
  // removes PYTHONHOME instead of setting it to an empty value.
  request.environment_changes = {{"PATH", "/new:/bin"}, {"PYTHONHOME", std::nullopt}, {"ADDED", "yes"}};
  request.working_folder = folder.path();
  auto seen = base::Json::parse(python_output(
      request, "import json, os; print(json.dumps({'env': dict(os.environ), 'cwd': os.getcwd()}))"));
  EXPECT_EQ(seen["env"]["KEEP"], "kept");
  EXPECT_EQ(seen["env"]["PATH"], "/new:/bin");
  EXPECT_EQ(seen["env"]["ADDED"], "yes");
  EXPECT_FALSE(seen["env"].contains("PYTHONHOME"));
  // getcwd reports a path with symbolic links resolved, so the temporary folder has to be made
  // canonical before the two can match.
  EXPECT_EQ(std::filesystem::path(seen["cwd"].get<std::string>()), std::filesystem::canonical(folder.path()));
}

TEST(Process, BothOutputStreamsCanShareOneFile) {
  testing_support::TempDir folder;
  auto log = port::open_output_file(folder / "out.log");
  ASSERT_TRUE(log.ok()) << log.error();
  auto second = port::duplicate_file(**log);
  ASSERT_TRUE(second.ok());
  port::SpawnRequest request;
  request.program = peer_python();
  // Python buffers standard output when it goes to a file, so without the flush "to out" would
  // reach the log at exit, after the line on standard error, and the exact text below would not
  // match.
  request.arguments = {"-c", "import sys; print('to out', flush=True); print('to err', file=sys.stderr)"};
  request.standard_input = port::StreamTarget::null();
  request.standard_output = port::StreamTarget::to_file(*second);
  request.standard_error = port::StreamTarget::to_file(*log);
  auto spawned = spawn_ok(request);
  auto status = port::wait_exit(*spawned.child);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(testing_support::read_text(folder / "out.log"), "to out\nto err\n");
}

// A missing program and a missing working folder both surface as ENOENT from the start itself, not
// as a child that starts and then exits with an error.
TEST(Process, StartFailuresCarryTheSystemError) {
  testing_support::TempDir folder;
  port::SpawnRequest missing_program;
  missing_program.program = folder / "no-such-program";
  port::SpawnRequest missing_folder;
  missing_folder.program = peer_python();
  missing_folder.working_folder = folder / "no-such-folder";
  for (const auto* request : {&missing_program, &missing_folder}) {
    auto started = port::spawn_process(*request);
    auto* error = std::get_if<port::SpawnError>(&started);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->os_error, ENOENT);
    EXPECT_EQ(error->text, "No such file or directory (os error 2)");
  }
}

TEST(Process, ExitStatusIsReapedOnceAndKept) {
  port::SpawnRequest request;
  request.program = peer_python();
  request.arguments = {"-c", "import sys; sys.exit(7)"};
  auto spawned = spawn_ok(request);
  auto waited = port::wait_exit(*spawned.child);
  ASSERT_TRUE(waited.ok());
  EXPECT_EQ(waited->code, 7);
  EXPECT_FALSE(waited->signal);
  // A second holder of the same child (the monitor beside the supervisor) still learns it.
  port::Child copy = *spawned.child;
  // The kernel hands out an exit status once, so the second round passes only if the status is
  // stored where the copy can see it.
  for (int i = 0; i < 2; ++i) {
    auto checked = port::check_exit(copy);
    ASSERT_TRUE(checked.ok());
    ASSERT_TRUE(*checked);
    EXPECT_EQ((*checked)->code, 7);
  }
}

TEST(Process, RunningChildIsSeenRunningAndCanBeKilled) {
  port::SpawnRequest request;
  request.program = peer_python();
  request.arguments = {"-c", "import time; time.sleep(30)"};
  // A session leader's session id equals its own pid, which is what the getsid check below
  // compares.
  request.new_session = true;
  auto spawned = spawn_ok(request);
  auto running = port::check_exit(*spawned.child);
  ASSERT_TRUE(running.ok());
  // The outer result says the check worked; the empty optional inside says the child has not
  // ended.
  EXPECT_FALSE(*running);
  EXPECT_EQ(::getsid(static_cast<pid_t>(spawned.pid)), static_cast<pid_t>(spawned.pid));
  ASSERT_TRUE(port::kill_child(*spawned.child).ok());
  auto killed = port::wait_exit(*spawned.child);
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->signal, SIGKILL);
  // A death by signal is also given as a shell-style code: SIGKILL is 9, so the code is 137.
  EXPECT_EQ(killed->code, 128 + SIGKILL);
  // Killing a child that has already been reaped counts as success, so callers need not check for
  // its end first.
  EXPECT_TRUE(port::kill_child(*spawned.child).ok());
}

// Polls up to 500 times with 2 ms pauses, so it gives up after roughly a second. A zombie still
// answers signal 0, which is why the state in /proc is looked at as well.
bool process_gone(pid_t pid) {
  // Gone, or at least not left as a zombie of ours.
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0) return true;
    std::string status = testing_support::read_text("/proc/" + std::to_string(pid) + "/stat");
    // The command name in stat stands in parentheses and may itself contain them, so the last one
    // is the safe mark. The state letter follows one space later: in "42 (a) b) Z 1" it is the Z,
    // at close + 2.
    auto close = status.rfind(')');
    if (close != std::string::npos && status.size() > close + 2 && status[close + 2] == 'Z') {
      // A zombie that someone else (init) will reap is not ours: our waitpid must fail.
      if (::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(Process, DetachedStartLeavesNoChildBehind) {
  port::SpawnRequest request;
  request.program = peer_python();
  request.arguments = {"-c", "import time; time.sleep(30)"};
  request.detached = true;
  request.standard_input = port::StreamTarget::null();
  auto spawned = spawn_ok(request);
  // A detached start hands back only the pid, because there is no child to wait for.
  ASSERT_FALSE(spawned.child);
  auto pid = static_cast<pid_t>(spawned.pid);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_NE(::getsid(pid), ::getsid(0)) << "a session of its own";
  // Not our child: nothing of ours to reap, now or after it ends.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(process_gone(pid));
}

// Dropping the last handle neither kills the child nor leaves a zombie. This test does not call
// waitpid itself, so signal 0 can start to fail only when something else has reaped the process.
TEST(Process, ChildLetGoOfIsStillReapedWhenItEnds) {
  port::SpawnRequest request;
  request.program = peer_python();
  request.arguments = {"-c", "import time; time.sleep(30)"};
  pid_t pid = 0;
  {
    auto spawned = spawn_ok(request);
    pid = static_cast<pid_t>(spawned.pid);
  }
  EXPECT_EQ(::kill(pid, 0), 0) << "letting go must not end the child";
  ::kill(pid, SIGKILL);
  bool reaped = false;
  for (int i = 0; i < 500 && !reaped; ++i) {
    reaped = ::kill(pid, 0) != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(reaped);
}

// The holder stays alive on an open input pipe while a second child lists its own descriptors and
// signal mask. A leaked write end of that pipe would keep the holder from seeing its end of input.
TEST(Process, OurDescriptorsDoNotLeakAndSigpipeIsOursAlone) {
  port::SpawnRequest holder;
  holder.program = peer_python();
  holder.arguments = {"-c", "import sys; sys.stdin.read()"};
  holder.standard_input = port::StreamTarget::pipe();
  auto first = spawn_ok(holder);
  EXPECT_TRUE(::fcntl(first.input->fd(), F_GETFD) & FD_CLOEXEC);
  // A descriptor opened elsewhere in the shell without close-on-exec does not leak either.
  int stray = ::open("/dev/null", O_RDONLY);

  port::SpawnRequest lister;
  lister.program = "/bin/sh";
  lister.arguments = {"-c", "ls /proc/self/fd; grep SigIgn /proc/self/status"};
  lister.standard_output = port::StreamTarget::pipe();
  auto second = spawn_ok(lister);
  std::string seen = read_all(second.output->fd());
  ASSERT_TRUE(port::wait_exit(*second.child).ok());
  ::close(stray);
  first.input.reset();  // the holder reads end of input and ends
  ASSERT_TRUE(port::wait_exit(*first.child).ok());

  std::istringstream lines(seen);
  std::string line;
  std::vector<std::string> fds;
  std::string ignored_mask;
  while (std::getline(lines, line)) {
    if (line.rfind("SigIgn:", 0) == 0) {
      // Skips the seven characters of "SigIgn:"; the tab that follows is left in, since stoull
      // passes over leading white space.
      ignored_mask = line.substr(7);
    } else {
      fds.push_back(line);
    }
  }
  // 0, 1, 2 and the one that ls itself opened for the listing.
  EXPECT_LE(fds.size(), 4u) << seen;
  unsigned long long mask = std::stoull(ignored_mask, nullptr, 16);
  // Signal n is bit n - 1 of the mask, so SIGPIPE, 13 on Linux, is bit 12 or 0x1000.
  EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << "the child starts with SIGPIPE at its default";

  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  // An ignored signal stays ignored across exec, so the child's default has to be set on purpose
  // while this process goes on ignoring SIGPIPE.
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST(ListenerOwners, TableRowsThatReachLoopbackOnThePort) {
  // Port 0x1F40 = 8000; uids in the eighth column.
  const std::string ipv4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F40 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
      "   1: 00000000:1F40 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 2 1\n"
      "   2: 0200A8C0:1F40 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 3 1\n"
      "   3: 0100007F:1F41 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1003        0 4 1\n"
      "   4: 0100007F:1F40 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1004        0 5 1\n";
  EXPECT_EQ(port::listener_owners_in_table(ipv4, 8000), (std::vector<std::uint32_t>{1000, 1001}));
  const std::string ipv6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:1F40 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  2000        0 1 1\n"
      "   1: 0000000000000000FFFF00000100007F:1F40 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  2001        0 2 1\n"
      "   2: 00000000000000000000000001000000:1F40 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  2002        0 3 1\n";
  EXPECT_EQ(port::listener_owners_in_table(ipv6, 8000), (std::vector<std::uint32_t>{2000, 2001}));
  EXPECT_TRUE(port::listener_owners_in_table("header only\n", 8000).empty());
}

TEST(ListenerOwners, OurOwnListenerIsOurs) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still zero here, so the kernel picks a free one and getsockname reads it back. The
  // owners are looked up before the socket is closed, while its row is still in the table.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  auto owners = port::loopback_listener_owners(ntohs(address.sin_port));
  ::close(fd);
  ASSERT_TRUE(owners.ok()) << owners.error();
  EXPECT_EQ(*owners, std::vector<std::uint32_t>{port::current_user_id()});
}

}  // namespace
