// Whole starts of the shell: the records of a launch in order, the second-instance
// switch, the command-line modes, a failed build, a second launch handed to the first.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <mutex>

#include "base/thread.h"
#include "diagnostics/writer.h"
#include "config/deployment.h"
#include "main/failure_hooks.h"
#include "main/start_harness.h"
#include "port/headless/control.h"
#include "support/temp_dir.h"

namespace {

using start_testing::kinds_of;
using start_testing::launch_records;
using start_testing::run_child;
using start_testing::test_launch;

const std::vector<std::string> kProgram = {"/opt/orvantide/orvantide-desktop"};

// Puts the program path in front, because the mode choice does not treat the first argument as a
// flag.
std::vector<std::string> with(std::vector<std::string> rest) {
  std::vector<std::string> all = kProgram;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// One start in a child: the main window is closed once it is up; `seen` (when given)
// receives, one per line, what the child observed just before.
start_testing::ChildEnd start_and_close(const std::vector<std::string>& arguments,
                                        std::map<std::string, std::string> env, const std::filesystem::path& journal,
                                        port::headless::Script script = {}) {
  return run_child(
      [&] {
        // Has to come before run_shell, which blocks until the loop ends; the closer waits on its
        // own thread for the window to appear.
        start_testing::close_main_window_when_ready();
        return shell::run_shell(test_launch(arguments, env, journal));
      },
      std::move(script));
}

// The arguments are read from the left and the first exact flag wins, with whatever follows it
// taken as its argument. So "--diagnostics-export --diagnostics-selftest /x" is an export whose
// argument is the text "--diagnostics-selftest". Other letter case, an "=" form or a trailing
// space leaves the run normal.
TEST(RunModeTest, TheFirstExactFlagDecides) {
  using shell::RunMode;
  struct Case {
    std::vector<std::string> rest;
    RunMode mode;
    std::optional<std::string> argument;
  };
  for (const auto& c : std::vector<Case>{
           {{}, RunMode::normal, std::nullopt},
           {{"--diagnostics-selftest", "/tmp/t"}, RunMode::selftest, "/tmp/t"},
           {{"--diagnostics-export"}, RunMode::export_bundle, std::nullopt},
           {{"orvantide://join/a", "--diagnostics-export", "/out"}, RunMode::export_bundle, "/out"},
           {{"--diagnostics-export", "--diagnostics-selftest", "/x"}, RunMode::export_bundle, "--diagnostics-selftest"},
           {{"--diagnostics-selftest", "a", "--diagnostics-export"}, RunMode::selftest, "a"},
           {{"--Diagnostics-Export", "/out"}, RunMode::normal, std::nullopt},
           {{"--diagnostics-export=/out"}, RunMode::normal, std::nullopt},
           {{"--diagnostics-export "}, RunMode::normal, std::nullopt},
       }) {
    auto choice = shell::choose_run_mode(with(c.rest));
    EXPECT_EQ(choice.mode, c.mode);
    EXPECT_EQ(choice.argument, c.argument);
  }
  // The program path itself is never a flag.
  EXPECT_EQ(shell::choose_run_mode({"--diagnostics-export"}).mode, RunMode::normal);
}

TEST(RunModeTest, ADiagnosticsRunStartsNothingOfTheNormalStart) {
  // This test runs in the test process itself, so the desktop is reset to make the check for empty
  // effects below count from here.
  port::headless::reset();
  bool opened = false;
  std::optional<shell::RunChoice> ran;
  shell::Launch launch;
  launch.arguments = with({"--diagnostics-export", "/out"});
  launch.run_diagnostics_mode = [&](const shell::RunChoice& choice) {
    ran = choice;
    return 2;
  };
  // Replaces the journal opening with a flag, so a call would show up in `opened` without creating
  // any files.
  launch.open_journal = [&](const std::vector<std::string>&, const base::Env&) {
    opened = true;
    return std::shared_ptr<diagnostics::DiagnosticsStore>();
  };
  // The 2 comes from the callback above: the mode's own code becomes the result of the run.
  EXPECT_EQ(shell::run_shell(launch), 2);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->argument, "/out");
  EXPECT_FALSE(opened);
  EXPECT_TRUE(port::headless::effects().empty());
  // Depends on no test opening the journal in this process; the full starts below do so in their
  // children, which leaves the parent's store unset.
  EXPECT_FALSE(diagnostics::global_store());
}

TEST(BuildErrorCodeTest, EveryKindHasItsCode) {
  using Kind = framework::BuildErrorKind;
  // The code is what a failed build writes to the journal. A kind added to the enumeration is not
  // covered until it gets a row here.
  std::vector<std::pair<Kind, std::string>> table = {
      {Kind::runtime, "runtime"}, {Kind::asset_not_found, "asset_not_found"}, {Kind::io, "io"}, {Kind::setup, "setup"},
      {Kind::plugin_initialization, "plugin_initialization"}, {Kind::window_not_found, "window_not_found"},
      {Kind::webview_not_found, "webview_not_found"}, {Kind::other, "other"}};
  for (const auto& [kind, code] : table) EXPECT_EQ(shell::build_error_code(kind), code);
}

class StartTest : public ::testing::Test {
 protected:
  // Declared first because the initialisers of journal and env use it, and members are initialised
  // in order of declaration.
  testing_support::TempDir temp;
  std::filesystem::path journal = temp / "journal";
  std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", (temp / "run").string()},
                                         {"HOME", (temp / "home").string()}};
  // env sets no XDG_CONFIG_HOME, so the preferences go into .config below HOME. They must be on
  // disk before the child starts.
  void SetUp() override {
    // Handed to the child as XDG_RUNTIME_DIR; the single-instance plugin keeps its channel folder
    // beneath it.
    std::filesystem::create_directories(temp / "run");
    // Closing the main window ends these runs instead of hiding it to the tray.
    testing_support::write_text(temp / "home" / ".config" / std::string(config::kAppIdentifier) / "shell-prefs.json",
                                R"({"close_to_tray": false})");
  }
};

// The hook statuses live in the child's memory, so the child writes them to a file that the parent
// compares after it has ended.
TEST_F(StartTest, AFirstLaunchRecordsItsStepsInOrderWithBothHooksInstalled) {
  auto hooks_file = temp / "hooks.json";
  auto end = run_child([&] {
    start_testing::close_main_window_when_ready([&] {
      // The webview's hooks are installed by a task of their own once its page is there,
      // their two statuses one after the other: the check waits for both.
      auto store = diagnostics::global_store();
      port::headless::wait_for([&] {
        auto hooks = diagnostics::snapshot_hooks(*store);
        return hooks.count("webview_process_failed") > 0 && hooks.count("webview_browser_process_exited") > 0;
      }, std::chrono::seconds(60));
      // The unnamed stream is closed at the end of this statement, so the file is complete before
      // the window is closed and the process can end.
      std::ofstream(hooks_file) << base::Json(diagnostics::snapshot_hooks(*store)).dump();
    });
    return shell::run_shell(test_launch(kProgram, env, journal));
  });
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  auto records = launch_records(journal);
  auto expected = start_testing::journal_opening();
  // Three opening kinds, these three and the ten of set-up and close make 16 records, compared in
  // exact order.
  expected.insert(expected.end(), {"instance.checking", "instance.primary", "shell.built"});
  for (const auto& kind : start_testing::setup_and_close()) expected.push_back(kind);
  EXPECT_EQ(kinds_of(records), expected);
  // Indices 3 to 5 are the three kinds inserted after the opening. The check against the size is
  // needed because a mismatch above does not stop the test.
  for (std::size_t i = 3; i < 6 && i < records.size(); ++i) {
    EXPECT_EQ(records[i].value("component", ""), "shell");
    EXPECT_EQ(records[i].size(), 5u) << records[i].dump();  // the envelope only
  }
  // The main webview's hooks join the start-up's.
  EXPECT_EQ(testing_support::read_text(hooks_file),
            R"({"native_exception_filter":"installed","panic_hook":"installed",)"
            R"("webview_browser_process_exited":"unsupported","webview_process_failed":"installed"})");
}

// Looks at the window from inside the child just before it is closed, then fetches the page
// through the same scheme its address uses, so both the window configuration and the asset handler
// are covered.
TEST_F(StartTest, TheMainWindowComesFromTheConfigurationAndLoadsTheDashboard) {
  auto seen_file = temp / "seen.json";
  auto end = run_child([&] {
    start_testing::close_main_window_when_ready([&] {
      auto main = port::headless::window_titled("Orvantide");
      // The answer may arrive on another thread than the closer's, so storing it and polling for
      // it take the same lock.
      std::mutex mutex;
      std::optional<port::SchemeResponse> page;
      port::headless::request_scheme("ovapp", {"GET", "ovapp://localhost/", {}, "", main->id},
                                     [&](port::SchemeResponse response) {
                                       std::lock_guard<std::mutex> lock(mutex);
                                       page = response;
                                     });
      port::headless::wait_for([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return page.has_value();
      });
      // A missing icon is written as width 0, so the expected 16 also proves that one is set.
      base::Json seen = {{"url", main->webview.url},
                         {"size", {main->window.width, main->window.height}},
                         {"min", {*main->window.min_width, *main->window.min_height}},
                         {"icon", main->window.icon ? main->window.icon->width : 0},
                         {"status", page->status}};
      for (const auto& [name, value] : page->headers) {
        // Either spelling of the header is accepted. If neither is there, "type" stays absent and
        // the prefix check at the end fails on an empty string.
        if (name == "Content-Type" || name == "content-type") seen["type"] = value;
      }
      std::ofstream(seen_file) << seen.dump();
    });
    return shell::run_shell(test_launch(kProgram, env, journal));
  });
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  auto seen = base::Json::parse(testing_support::read_text(seen_file));
  EXPECT_EQ(seen["url"], "ovapp://localhost/index.html");
  EXPECT_EQ(seen["size"], base::Json({1440, 900}));
  EXPECT_EQ(seen["min"], base::Json({900, 600}));
  EXPECT_EQ(seen["icon"], 16);
  EXPECT_EQ(seen["status"], 200);
  // Compares the beginning alone, so a charset after the media type is allowed.
  EXPECT_EQ(seen.value("type", "").rfind("text/html", 0), 0u) << seen.dump();
}

// The values around "1" show that nothing is trimmed, parsed as a number or read as a word: " 1",
// "01" and "true" all count as not allowed, as do an empty and an unset variable.
TEST_F(StartTest, OnlyTheExactValueOneAllowsASecondInstance) {
  struct Case {
    std::optional<std::string> value;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{{"1", true}, {"true", false}, {" 1", false}, {"01", false}, {"", false},
                                         {std::nullopt, false}}) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    // A fresh runtime folder for each case, because the channel folder stays behind after a run
    // and would spoil the existence check of the next case.
    testing_support::TempDir run;
    auto case_env = env;
    case_env["XDG_RUNTIME_DIR"] = run.path().string();
    // For the unset case the variable is left out altogether, which is a different input from the
    // empty string.
    if (c.value) case_env["ORVANTIDE_ALLOW_SECOND_INSTANCE"] = *c.value;
    testing_support::TempDir case_journal;
    auto end = start_and_close(kProgram, case_env, case_journal.path());
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    std::vector<std::string> expected = start_testing::journal_opening();
    expected.push_back("instance.checking");
    // An allowed second instance adds one record between the check and "instance.primary"; the
    // rest of the run is the same.
    if (c.allowed) expected.push_back("instance.second_allowed");
    expected.insert(expected.end(), {"instance.primary", "shell.built"});
    for (const auto& kind : start_testing::setup_and_close()) expected.push_back(kind);
    EXPECT_EQ(kinds_of(launch_records(case_journal.path())), expected);
    // The single-instance plugin leaves its private channel folder behind it.
    EXPECT_EQ(std::filesystem::exists(run.path() / std::string(config::kAppIdentifier)), !c.allowed);
  }
}

TEST_F(StartTest, FlagsInAnotherFormStartNormally) {
  for (const char* flag : {"--Diagnostics-Export", "--diagnostics-export=/out", "--DIAGNOSTICS-SELFTEST"}) {
    SCOPED_TRACE(flag);
    testing_support::TempDir case_journal;
    auto end = start_and_close(with({flag}), env, case_journal.path());
    ASSERT_TRUE(end.exited);
    // The diagnostics mode of test_launch returns 42, so a flag taken by mistake would show here
    // as 42 instead of 0.
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(kinds_of(launch_records(case_journal.path())).back(), "shutdown.completed");
  }
}

// Two failures at different stages of the build have to end alike: "shell.build_failed" with the
// specific code, then "shell.panic" with the common code "builder_build", then exit code 101.
TEST_F(StartTest, AFailedBuildRecordsItsCodeThenThePanicAndEndsWith101) {
  struct Case {
    std::string name;
    port::headless::Script script;
    std::function<void()> prepare;
    std::string code;
  };
  std::vector<Case> cases;
  // The script makes the desktop's prepare_event_loop step fail with this message; nothing has to
  // be prepared on disk.
  cases.push_back({"no desktop", {{{"prepare_event_loop", "cannot open display"}}}, [] {}, "runtime"});
  // A channel folder that others may enter is refused by the single-instance plugin.
  auto open_folder = temp / "run" / std::string(config::kAppIdentifier);
  cases.push_back({"open channel folder", {}, [open_folder] {
                     std::filesystem::create_directories(open_folder);
                     // 0755 lets group and others read and enter the folder. It is set explicitly
                     // because the mode that create_directories leaves depends on the umask.
                     std::filesystem::permissions(open_folder, std::filesystem::perms(0755));
                   },
                   "plugin_initialization"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir case_journal;
    c.prepare();
    // No closer thread is needed: the build fails before a loop runs, so run_shell ends by itself.
    auto end = run_child([&] { return shell::run_shell(test_launch(kProgram, env, case_journal.path())); }, c.script);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 101);
    auto records = launch_records(case_journal.path());
    // Must stop the test when it fails, since size() - 2 would wrap around for a shorter list.
    ASSERT_GE(records.size(), 2u);
    const auto& failed = records[records.size() - 2];
    const auto& panic = records.back();
    EXPECT_EQ(failed["kind"], "shell.build_failed");
    EXPECT_EQ(failed["code"], c.code);
    EXPECT_EQ(panic["kind"], "shell.panic");
    EXPECT_EQ(panic["code"], "builder_build");
    EXPECT_EQ(panic["thread"], "main");
    // A failed build must not also be reported as a finished one anywhere in the journal.
    for (const auto& kind : kinds_of(records)) EXPECT_NE(kind, "shell.built");
  }
}

// Two processes share one runtime folder but not a journal. The second finds the first through the
// channel, passes on its link and ends; the first shows the link to its page and then closes
// itself.
TEST_F(StartTest, ASecondLaunchHandsItsArgumentsToTheFirstAndEndsWithZero) {
  auto first_journal = temp / "first";
  auto second_journal = temp / "second";
  // start_child returns at once, so the first instance keeps running while the parent starts the
  // second.
  pid_t first = start_testing::start_child([&] {
    // The first instance stays up until the second launch's link has reached it.
    base::spawn_thread("test-closer", [] {
      // The link counts as delivered when the page has received a message naming the event. After
      // 30 seconds the window is closed anyway, so a lost link fails the record check instead of
      // hanging the run.
      port::headless::wait_for([] {
        auto main = port::headless::window_titled("Orvantide");
        if (!main) return false;
        for (const auto& message : main->page_messages) {
          if (message.find("deep-link://new-url") != std::string::npos) return true;
        }
        return false;
      }, std::chrono::milliseconds(30000));
      if (auto main = port::headless::window_titled("Orvantide")) port::headless::click_close(main->id);
    }).detach();
    return shell::run_shell(test_launch(kProgram, env, first_journal));
  });
  // The second launch comes once the first is set up and its webview hooks are in.
  ASSERT_TRUE(start_testing::wait_for_record(first_journal, "webview.hooks"));

  // Uses the same env and so the same XDG_RUNTIME_DIR, which is how it meets the first instance.
  // Its journal is separate because launch_records accepts a folder with exactly one launch file.
  auto second = run_child([&] { return shell::run_shell(test_launch(with({"orvantide://join/abc"}), env, second_journal)); });
  ASSERT_TRUE(second.exited);
  EXPECT_EQ(second.code, 0);
  // The second launch stops after the check: four records, with neither "instance.primary" nor
  // "shell.built".
  auto second_expected = start_testing::journal_opening();
  second_expected.push_back("instance.checking");
  EXPECT_EQ(kinds_of(launch_records(second_journal)), second_expected);

  auto first_end = start_testing::wait_child(first);
  ASSERT_TRUE(first_end.exited);
  EXPECT_EQ(first_end.code, 0);
  auto first_expected = start_testing::journal_opening();
  first_expected.insert(first_expected.end(), {"instance.checking", "instance.primary", "shell.built"});
  auto closing = start_testing::setup_and_close();
  // The first six kinds run up to "webview.hooks"; the link comes next, then the four of the
  // close. With the six before them that makes 17 records.
  first_expected.insert(first_expected.end(), closing.begin(), closing.begin() + 6);
  first_expected.push_back("links.received");
  first_expected.insert(first_expected.end(), closing.begin() + 6, closing.end());
  EXPECT_EQ(kinds_of(launch_records(first_journal)), first_expected);
}

TEST_F(StartTest, AContextThatFailsWhileBeingBuiltEndsTheStartWith101) {
  testing_support::TempDir case_journal;
  auto end = run_child([&] {
    auto launch = test_launch(kProgram, env, case_journal.path());
    // Throws in place of building the context. The exception has to be caught on the thread that
    // builds it, since one that leaves a std::thread ends the process by a signal and not with a
    // code.
    launch.build_context = [](config::AssetTable) -> config::AppContext { throw std::runtime_error("bad constant"); };
    ::close(STDERR_FILENO);  // keep the expected lines out of the test's output
    return shell::run_shell(launch);
  });
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 101);
  auto records = launch_records(case_journal.path());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()["kind"], "shell.panic");
  // "other" here, unlike the "builder_build" of a failed build: this start fails before there is a
  // builder result to report.
  EXPECT_EQ(records.back()["code"], "other");
  // The panic names the thread on which the context is built, not "main" as in the failed-build
  // test.
  EXPECT_EQ(records.back()["thread"], std::string(config::kContextThreadName));
}

TEST_F(StartTest, ANativeFaultIsRecordedAndPassedToTheFilterBefore) {
  testing_support::TempDir case_journal;
  auto effects_file = temp / "effects.txt";
  port::headless::Script script;
  // Makes the desktop report that a filter, number 77, was already installed, so the shell's own
  // filter has one to pass the fault on to.
  script.previous_fault_filter = 77;
  auto end = run_child(
      [&] {
        start_testing::close_main_window_when_ready([&] {
          // A simulated fault: the call returns, so the child can write down the answer and the
          // effects before the window is closed.
          auto answer = port::headless::raise_native_fault({11, "access_violation", 0x10});
          std::ofstream out(effects_file);
          out << (answer ? "answered" : "none") << "\n";
          for (const auto& effect : port::headless::effects()) out << effect << "\n";
        });
        return shell::run_shell(test_launch(kProgram, env, case_journal.path()));
      },
      script);
  ASSERT_TRUE(end.exited);
  auto records = launch_records(case_journal.path());
  bool found = false;
  // Searched by kind and not by position, as the test is about the record being there and not
  // about its place among the others.
  for (const auto& record : records) {
    if (record["kind"] == "shell.native_exception") {
      found = true;
      EXPECT_EQ(record["code"], "access_violation");
    }
  }
  EXPECT_TRUE(found);
  std::string effects = testing_support::read_text(effects_file);
  // Starts with "answered" when a filter took the fault; "none" would mean that none was
  // installed.
  EXPECT_EQ(effects.rfind("answered\n", 0), 0u);
  // The number has to be the one from the script, which shows that the earlier filter was called
  // and not merely replaced.
  EXPECT_NE(effects.find("call_previous_fault_filter 77"), std::string::npos);
}

}  // namespace
