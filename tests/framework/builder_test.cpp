// Building and running: plugin setup order, a failing plugin, the state registry, the
// setup hook's place and the run events.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "base/fatal.h"
#include "framework/harness.h"
#include "support/temp_dir.h"
#include "framework/state.h"
#include "framework/windows.h"
#include "port/event_loop.h"

namespace {

using framework_testing::RunningApp;
using framework_testing::context_with;
using framework_testing::window_named;

// State type for the registry test. Each registration carries a different value, so the value read
// back tells which one was kept.
struct Counter {
  int value = 0;
};

// A line log shared by callbacks and the test body. The mutex lets callbacks append on whichever
// thread runs them while the test reads.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(std::move(line));
  }
  // Hands out a copy made under the lock, so a comparison can walk the lines while callbacks still
  // append.
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
};

// Makes a plugin whose setup logs its name and then succeeds, or fails with the given text. The
// lambda captures copies and a shared pointer because setup runs in a later build, after the
// arguments here are gone.
framework::Plugin plugin_writing(const std::string& name, std::shared_ptr<Journal> journal,
                                 std::optional<std::string> failure = std::nullopt) {
  framework::Plugin plugin;
  plugin.name = name;
  plugin.setup = [name, journal, failure](framework::App&) -> base::Result<void> {
    // Logged before the failure check, so a failing plugin still leaves its line; the
    // failing-build test expects "setup two" for that reason.
    journal->add("setup " + name);
    if (failure) return base::fail(*failure);
    return base::ok();
  };
  return plugin;
}

class BuilderTest : public ::testing::Test {
 protected:
  // The headless desktop is reached through free functions, so its state outlives a single test.
  // The reset keeps windows and injected failures of one test out of the next.
  void SetUp() override { port::headless::reset(); }
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

TEST_F(BuilderTest, PluginSetupsRunInTheOrderThePluginsWereAdded) {
  framework::Builder builder = framework::make_builder();
  for (const char* name : {"one", "two", "three"}) framework::add_plugin(builder, plugin_writing(name, journal));
  framework::Built built = framework::build(std::move(builder), context_with({}));
  ASSERT_TRUE(built.app);
  EXPECT_EQ(journal->all(), (std::vector<std::string>{"setup one", "setup two", "setup three"}));
}

TEST_F(BuilderTest, AFailingPluginSetupFailsTheBuildAndStopsTheRest) {
  framework::Builder builder = framework::make_builder();
  framework::add_plugin(builder, plugin_writing("one", journal));
  framework::add_plugin(builder, plugin_writing("two", journal, "no tea"));
  framework::add_plugin(builder, plugin_writing("three", journal));
  framework::Built built = framework::build(std::move(builder), context_with({}));
  EXPECT_FALSE(built.app);
  // Fatal on purpose: the next lines read through the error, which must exist by then.
  ASSERT_TRUE(built.error);
  EXPECT_EQ(built.error->kind, framework::BuildErrorKind::plugin_initialization);
  // The framework wraps the plugin's own text "no tea" with the plugin's name, so the expected
  // message has both parts.
  EXPECT_EQ(built.error->text, "failed to initialize plugin `two`: no tea");
  // "setup three" must be missing: the build stops at the first failure and doesn't collect later
  // ones.
  EXPECT_EQ(journal->all(), (std::vector<std::string>{"setup one", "setup two"}));
}

TEST_F(BuilderTest, ADesktopThatCantBeReachedIsARuntimeFailure) {
  // Replaces the plain reset of SetUp with one where the named desktop step fails with the given
  // text.
  port::headless::reset({{{"prepare_event_loop", "no display"}}});
  framework::Builder builder = framework::make_builder();
  framework::add_plugin(builder, plugin_writing("one", journal));
  framework::Built built = framework::build(std::move(builder), context_with({}));
  ASSERT_TRUE(built.error);
  EXPECT_EQ(built.error->kind, framework::BuildErrorKind::runtime);
  // An empty journal shows two things: adding a plugin doesn't run its setup, and the desktop is
  // prepared before the first setup.
  EXPECT_TRUE(journal->all().empty());
}

TEST_F(BuilderTest, TheFirstRegistrationOfAStateTypeWins) {
  framework::Builder builder = framework::make_builder();
  // The result says whether the object was stored. A duplicate type returns false and leaves the
  // first object in place, so 1 survives 2 here and 3 in the plugin below.
  EXPECT_TRUE(framework::register_state(builder, std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(framework::register_state(builder, std::make_shared<Counter>(Counter{2})));
  framework::Plugin late;
  late.name = "late";
  // Plugin setup sees the state registered on the builder. That is why another Counter is refused
  // here while the still unused std::string type is accepted.
  late.setup = [](framework::App& app) -> base::Result<void> {
    EXPECT_FALSE(framework::emplace_state<Counter>(app, Counter{3}));
    EXPECT_TRUE(framework::emplace_state<std::string>(app, "fresh"));
    return base::ok();
  };
  framework::add_plugin(builder, late);
  framework::Built built = framework::build(std::move(builder), context_with({}));
  ASSERT_TRUE(built.app);
  // Looked up from another thread, the same object.
  int seen = 0;
  // The join comes before the read of `seen`, so the plain int needs no lock.
  std::thread([&] { seen = framework::state<Counter>(*built.app)->value; }).join();
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(*framework::state<std::string>(*built.app), "fresh");
  // A type nobody registered gives a null pointer, not a default-made object.
  EXPECT_EQ(framework::state<double>(*built.app), nullptr);
}

TEST_F(BuilderTest, SetupRunsOnceAfterTheConfiguredWindowsAndBeforeReady) {
  framework::Builder builder = framework::make_builder();
  // A lambda can't capture a fixture member by name. The local copy of the shared pointer also
  // keeps the journal alive without tying the callback to the fixture.
  auto journal_here = journal;
  framework::set_setup_hook(builder, [journal_here](framework::App& app) -> base::Result<void> {
    journal_here->add(std::string("setup main window ") + (framework::find_window(app, "main") ? "exists" : "missing"));
    journal_here->add(std::string("setup on ui thread ") + (port::on_ui_thread() ? "yes" : "no"));
    return base::ok();
  });
  auto context = context_with({window_named("main"), window_named("later")});
  // Configured but not created at start: the hook finds "main", and "later" must be absent from
  // the labels checked at the end.
  context.windows[1].create = false;
  RunningApp running(std::move(builder), std::move(context), [journal_here](framework::App&, framework::RunEvent& event) {
    if (event.kind == framework::RunEventKind::ready) journal_here->add("ready");
  });
  // Reading the journal right away relies on the RunningApp constructor returning only once the
  // ready event has been handled.
  EXPECT_EQ(journal->all(),
            (std::vector<std::string>{"setup main window exists", "setup on ui thread yes", "ready"}));
  EXPECT_EQ(framework::window_labels(running.app()), std::vector<std::string>{"main"});
}

TEST_F(BuilderTest, ExitRequestsRunThroughTheRunEventsAndGiveTheLoopsCode) {
  auto journal_here = journal;
  framework::Plugin watcher;
  watcher.name = "watcher";
  watcher.run_event = [journal_here](framework::App&, framework::RunEvent& event) {
    // Logs the enumerator's number. In the expected list 1 is exit_requested and 2 is exit, so
    // reordering RunEventKind breaks this test. Each plugin line comes before the app callback's
    // line for the same event.
    if (event.kind != framework::RunEventKind::ready) journal_here->add("plugin " + std::to_string(static_cast<int>(event.kind)));
  };
  framework::Builder builder = framework::make_builder();
  framework::add_plugin(builder, watcher);
  RunningApp running(std::move(builder), context_with({window_named("main")}),
                     [journal_here](framework::App&, framework::RunEvent& event) {
                       if (event.kind == framework::RunEventKind::exit_requested) {
                         journal_here->add("exit requested " + (event.code ? std::to_string(*event.code) : "none"));
                       }
                       if (event.kind == framework::RunEventKind::exit) journal_here->add("exit");
                     });
  framework::exit_app(running.app(), 7);
  framework::exit_app(running.app(), 8);  // a second request changes nothing
  EXPECT_EQ(running.wait_for_end(), 7);
  EXPECT_EQ(journal->all(), (std::vector<std::string>{"plugin 1", "exit requested 7", "plugin 2", "exit"}));
}

TEST_F(BuilderTest, TheLastWindowGoingAwayEndsTheLoopWithoutACode) {
  auto journal_here = journal;
  framework::Builder builder = framework::make_builder();
  framework::add_window_event_handler(builder, [journal_here](framework::Window& window, framework::WindowEvent& event) {
    if (event.kind == framework::WindowEventKind::close_requested) {
      journal_here->add("close requested " + window.label);
      // Vetoes the close for "keep" only. "go" takes the same path without the veto and is
      // destroyed.
      if (window.label == "keep") event.cancel_close();
    }
    if (event.kind == framework::WindowEventKind::destroyed) journal_here->add("destroyed " + window.label);
  });
  RunningApp running(std::move(builder), context_with({window_named("keep"), window_named("go")}),
                     [journal_here](framework::App&, framework::RunEvent& event) {
                       if (event.kind == framework::RunEventKind::exit_requested) {
                         journal_here->add(std::string("exit requested ") + (event.code ? "with code" : "none"));
                       }
                     });
  port::headless::click_close(running.window("keep"));
  port::headless::click_close(running.window("go"));
  // The clicks are handled by the loop, so the labels can be compared only after it has drained
  // them.
  port::headless::wait_until_idle();
  EXPECT_EQ(framework::window_labels(running.app()), std::vector<std::string>{"keep"});
  // destroy skips the close request: the journal gains "destroyed keep" with no second "close
  // requested keep", so the veto above doesn't apply. It is the last window, which sets off the
  // exit request.
  ASSERT_TRUE(framework::destroy(*framework::find_window(running.app(), "keep")));
  // The exit request carried no code, and the loop then ends with 0.
  EXPECT_EQ(running.wait_for_end(), 0);
  EXPECT_EQ(journal->all(), (std::vector<std::string>{"close requested keep", "close requested go", "destroyed go",
                                                     "destroyed keep", "exit requested none"}));
}

TEST_F(BuilderTest, ARestartEndsTheLoopWithTheRestartCodeAndStartsTheProgramAgain) {
  testing_support::TempDir dir;
  auto program = dir / "program";
  auto ran = dir / "ran";
  // The script writes its arguments to a ".part" file and renames it when complete. The test can
  // therefore wait for `ran` to exist and never read a half-written file.
  testing_support::write_text(program, "#!/bin/sh\necho \"$@\" > '" + ran.string() + ".part' && mv '" + ran.string() +
                                           ".part' '" + ran.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  port::headless::reset({.executable = program});
  auto journal_here = journal;
  auto context = context_with({window_named("main")});
  // The first argument is the program itself. Only the rest must reach the new process, which echo
  // joins with a space and ends with a newline.
  context.arguments = {program.string(), "orvantide://join/a", "--flag"};
  RunningApp running(framework::make_builder(), context, [journal_here](framework::App&, framework::RunEvent& event) {
    // Reads the code without a check, because a restart request carries one: 2147483647, the
    // largest 32-bit signed int. The loop's own result is still 0.
    if (event.kind == framework::RunEventKind::exit_requested) journal_here->add("exit requested " + std::to_string(*event.code));
  });
  framework::restart_app(running.app());
  EXPECT_EQ(running.wait_for_end(), 0);
  EXPECT_EQ(journal->all(), std::vector<std::string>{"exit requested 2147483647"});
  // The new program is a separate process that may finish after the loop has ended, so its output
  // is polled for.
  EXPECT_TRUE(port::headless::wait_for([&] { return std::filesystem::exists(ran); }));
  EXPECT_EQ(testing_support::read_text(ran), "orvantide://join/a --flag\n");
}

// Uses no fixture, because the desktop must be reset inside the child process. The "threadsafe"
// style runs the test binary afresh for the child instead of only forking, which matters when
// threads may exist.
TEST(BuilderDeathTest, AFailingSetupHookEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child, which must exit with 101 and print the text to stderr. A
  // failing plugin setup comes back as a build error; a failing setup hook ends the process.
  EXPECT_EXIT(
      {
        port::headless::reset();
        base::mark_main_thread();
        framework::Builder builder = framework::make_builder();
        framework::set_setup_hook(builder, [](framework::App&) -> base::Result<void> { return base::fail("no tray"); });
        framework::Built built = framework::build(std::move(builder), context_with({}));
        framework::run(*built.app, {});
      },
      ::testing::ExitedWithCode(101), "error encountered during the setup hook: no tray");
}

}  // namespace
