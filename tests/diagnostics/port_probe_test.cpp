/*
 * Checks how the program finds the executable behind a process and where it looks for the user's
 * folders. The process lookup is tried on the test itself and on a spawned copy of a system
 * program, then the headless port's scripted answers are tried in its place. The folder lookups
 * get a fixed environment for each case, so the machine's own settings play no part.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "journal_fixture.h"
#include "port/headless/process_probe_script.h"
#include "port/known_folders.h"
#include "port/posix/process_image.h"
#include "port/process_probe.h"

extern char** environ;

namespace {

using port::posix::read_process_image;
using testing_support::TempDir;

TEST(ProcessImage, NamesTheExecutableOfARunningProcess) {
  auto own = read_process_image(std::nullopt);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->filename(), "tests_diagnostics");
  // Asking by the process's own id must give the same path as asking without one.
  EXPECT_EQ(read_process_image(port::current_process_id()), own);
  EXPECT_EQ(port::current_process_id(), static_cast<std::uint32_t>(::getpid()));
}

TEST(ProcessImage, ReplacedExecutableKeepsItsPathAndAnEndedProcessHasNone) {
  TempDir dir;
  auto program = dir / "orvantide-desktop";
  std::filesystem::copy_file("/bin/sleep", program);
  pid_t child = 0;
  // A writable array, because posix_spawn takes its arguments as pointers to non-const characters.
  char seconds[] = "30";
  char* arguments[] = {const_cast<char*>(program.c_str()), seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ), 0);
  EXPECT_EQ(read_process_image(static_cast<std::uint32_t>(child)), program);
  std::filesystem::remove(program);  // the system now shows the link as "... (deleted)"
  EXPECT_EQ(read_process_image(static_cast<std::uint32_t>(child)), program);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been killed and also waited for, so not even a zombie is left under its id.
  EXPECT_EQ(read_process_image(static_cast<std::uint32_t>(child)), std::nullopt);
}

TEST(ProcessProbe, HeadlessPortAnswersAsScripted) {
  diagnostics_testing::ProcessScriptReset reset;
  // Before anything is scripted, the own path is the real one and other processes have no image.
  EXPECT_EQ(port::own_executable_path(), read_process_image(std::nullopt));
  EXPECT_EQ(port::running_process_image(4242), std::nullopt);
  port::headless::script_own_executable("/opt/orvantide/orvantide-desktop");
  port::headless::script_process(4242, "/opt/orvantide/orvantide-desktop");
  EXPECT_EQ(port::own_executable_path(), "/opt/orvantide/orvantide-desktop");
  EXPECT_EQ(port::running_process_image(4242), "/opt/orvantide/orvantide-desktop");
  port::headless::script_process(4242, std::nullopt);
  EXPECT_EQ(port::running_process_image(4242), std::nullopt);
  // Scripting nullopt means no answer; it does not bring the real path back.
  port::headless::script_own_executable(std::nullopt);
  EXPECT_EQ(port::own_executable_path(), std::nullopt);
}

// Each folder is decided separately: an absolute XDG value wins, otherwise the place under HOME is
// used. With only XDG_DATA_HOME set, the data folder is known and the other two are not. An empty
// HOME counts as none.
TEST(KnownFolders, XdgFoldersElseTheirPlacesUnderHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> local, roaming, cache;
  } cases[] = {
      {{{"HOME", "/home/a"}}, "/home/a/.local/share", "/home/a/.config", "/home/a/.cache"},
      {{{"HOME", "/home/a"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_CACHE_HOME", "/k"}},
       "/d", "/c", "/k"},
      // Empty and relative values are not folders.
      {{{"HOME", "/home/a"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", "rel"}}, "/home/a/.local/share",
       "/home/a/.config", "/home/a/.cache"},
      {{{"XDG_DATA_HOME", "/d"}}, "/d", std::nullopt, std::nullopt},
      {{{"HOME", ""}}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto env = base::fixed_env(c.env);
    EXPECT_EQ(port::local_data_folder(env), c.local);
    EXPECT_EQ(port::roaming_data_folder(env), c.roaming);
    EXPECT_EQ(port::cache_folder(env), c.cache);
  }
}

}  // namespace
