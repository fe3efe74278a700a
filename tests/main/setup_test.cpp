// The setup routine: its records in order, the states it registers with what they hold,
// the shipped runtime found or not, the tray it builds, and a failing step ending the
// process with 101.
#include <gtest/gtest.h>
#include <unistd.h>

#include "diagnostics/writer.h"
#include "framework/state.h"
#include "main/links.h"
#include "main/prefs.h"
#include "main/shell_harness.h"
#include "main/start_harness.h"
#include "main/command_call.h"
#include "main/tray.h"
#include "main/window_picker_shortcut.h"
#include "port/headless/control.h"
#include "share_in/inbox.h"
#include "support/temp_dir.h"
#include "zyt/state.h"

namespace {

using testing_support::read_text;
using testing_support::write_text;

// Filter for the journal checks below. It also names update records that an ordinary launch must
// not write, so that an unexpected one appears in the comparison instead of being filtered away.
const std::vector<std::string> kSetupKinds = {
    "shell.setup",        "shell.session_end_hook", "shell.runtime_paths", "update.confirmed", "update.applied_on",
    "update.not_applied", "update.marker",          "shell.tray_ready",    "webview.ready",    "webview.hooks"};

// The webview failure hooks are installed by a task of their own once the main window's
// webview is there, so a busy machine can get to the assertions first.
void wait_for_webview_hooks(shell_testing::JournalTap& journal) {
  // A fatal assertion in a helper leaves only the helper. On a timeout the test is marked as
  // failed, but the caller carries on with its next line.
  ASSERT_TRUE(port::headless::wait_for([&] { return !journal.of_kind("webview.hooks").empty(); }));
}

// Element 0 is the program path and the links start at element 1, so a count of 20 gives 21
// arguments, ending in orvantide:link-20.
std::vector<std::string> numbered_links(int count) {
  std::vector<std::string> arguments = {"/opt/orvantide/orvantide-desktop"};
  for (int i = 1; i <= count; ++i) arguments.push_back("orvantide:link-" + std::to_string(i));
  return arguments;
}

TEST(SetupTest, RecordsItsStepsInOrderAndRegistersEveryState) {
  // The tap is opened before the app is built, since the setup routine writes its records while
  // the app is being constructed.
  shell_testing::JournalTap journal;
  shell_testing::ShellApp shell;
  auto& app = shell.app();
  wait_for_webview_hooks(journal);

  // There is no update marker in the fresh folders, so none of the update kinds may appear between
  // the runtime paths and the tray.
  EXPECT_EQ(journal.kinds(kSetupKinds),
            (std::vector<std::string>{"shell.setup", "shell.session_end_hook", "shell.runtime_paths",
                                      "shell.tray_ready", "webview.ready", "webview.hooks"}));
  EXPECT_EQ(journal.of_kind("shell.setup")[0]["milestone"], "entered");
  EXPECT_EQ(journal.of_kind("shell.session_end_hook")[0]["installed"], true);
  EXPECT_EQ(journal.of_kind("shell.runtime_paths")[0]["bundled_runtime"], "missing");
  EXPECT_EQ(journal.of_kind("shell.tray_ready")[0].size(), 5u);  // the envelope only
  auto hooks = journal.of_kind("webview.hooks")[0];
  EXPECT_EQ(hooks["process_failed"], "installed");
  EXPECT_EQ(hooks["browser_process_exited"], "unsupported");

  EXPECT_TRUE(framework::state<shell::Pending>(app)->links.lock()->empty());
  EXPECT_TRUE(framework::state<share_in::ShareInbox>(app)->files.lock()->queued.empty());
  auto prefs = framework::state<shell::ShellPrefsState>(app);
  ASSERT_TRUE(prefs);
  EXPECT_EQ(prefs->path, shell.roaming() / "shell-prefs.json");
  EXPECT_EQ(*prefs->prefs.lock(), (shell::Prefs{true, true}));
  // Setup registers the path of the preferences file but does not write the file; that waits for
  // the first change.
  EXPECT_FALSE(std::filesystem::exists(shell.roaming() / "shell-prefs.json"));
  auto shortcut = framework::state<shell::WindowPickerShortcut>(app);
  ASSERT_TRUE(shortcut);
  EXPECT_FALSE(shortcut->stop->load());
  // The shortcut's thread takes the key and publishes its queue.
  EXPECT_TRUE(port::headless::wait_for([&] { return shortcut->status->lock()->registered; }));
  EXPECT_NE(shortcut->thread_id->load(), 0u);
  auto tray = framework::state<shell::TrayState>(app);
  ASSERT_TRUE(tray);
  EXPECT_EQ(*tray->attention.lock(), 0u);
  EXPECT_EQ(framework::menu_item_id(tray->open_item), "open");

  // Nothing shipped beside the program: the first place looked at, and one console line.
  auto paths = framework::state<zyt::Paths>(app);
  ASSERT_TRUE(paths);
  // When the runtime is in neither place, the paths are still registered and point into the first
  // one. The state exists either way, and a caller can't take its presence as proof that the files
  // do.
  EXPECT_EQ(paths->interpreter, "/opt/orvantide/resources/zyt-runtime/python/bin/python3");
  EXPECT_EQ(paths->source_dir, "/opt/orvantide/resources/zyt-runtime/zyt");
  auto lines = shell.errors.lines();
  ASSERT_FALSE(lines.empty());
  // The message must be the first console line and name both places in the order they were
  // searched.
  EXPECT_EQ(lines[0],
            "[desktop] bundled zyt runtime not found (looked in /opt/orvantide/resources/zyt-runtime, "
            "/opt/orvantide/zyt-runtime)\n");
}

TEST(SetupTest, BuildsTheTrayWithItsSixItems) {
  shell_testing::ShellApp shell;
  auto trays = port::headless::trays();
  ASSERT_EQ(trays.size(), 1u);
  const auto& tray = trays[0];
  EXPECT_EQ(tray.tooltip, "Orvantide");
  // A left click must not open the menu; it is left free for another action.
  EXPECT_FALSE(tray.options.show_menu_on_left_click);
  ASSERT_TRUE(tray.options.image);
  EXPECT_EQ(tray.options.image->width, 2u);
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : tray.menu) {
    EXPECT_TRUE(item.enabled);
    items.emplace_back(item.id, item.text);
  }
  // The items are compared as one list, so their order counts as much as their ids and texts. The
  // id is the fixed part to which a menu choice is matched, while the text is what the user reads.
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"open", "Open Orvantide"},
                                                                     {"window-picker", "Find a window"},
                                                                     {"zyt", "Open zyt"},
                                                                     {"restart", "Restart zyt"},
                                                                     {"diagnostics", "Export diagnostics"},
                                                                     {"quit", "Quit"}}));
}

// Only arguments after the first are considered, only those with the link scheme are kept, and the
// queue stops at 16.
TEST(SetupTest, QueuesTheFirstSixteenLinksOfTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> queued;
  };
  auto twenty = numbered_links(20);
  // In the first row the range from begin + 1 to begin + 17 is link-1 to link-16, so the last four
  // are dropped. The second row has a file path and a flag, which are not links. In the third the
  // program path itself looks like a link and must still be skipped.
  for (const auto& c : std::vector<Case>{
           {twenty, std::vector<std::string>(twenty.begin() + 1, twenty.begin() + 17)},
           {{"/opt/orvantide/orvantide-desktop", "/home/u/a.txt", "--flag"}, {}},
           {{"orvantide:the-program-path"}, {}},
       }) {
    shell_testing::ShellSetup setup;
    setup.arguments = c.arguments;
    shell_testing::ShellApp shell(setup);
    EXPECT_EQ(*framework::state<shell::Pending>(shell.app())->links.lock(), c.queued);
  }
}

TEST(SetupTest, ReadsThePreferencesFileAndLeavesABrokenOneAsItIs) {
  struct Case {
    std::string file;
    shell::Prefs prefs;
  };
  for (const auto& c : std::vector<Case>{{"[false]", {false, true}},
                                         {"{\"notifications\": false}", {true, false}},
                                         {"not json", {true, true}},
                                         {"", {true, true}}}) {
    // The callback runs during construction, before setup reads the folder. The app makes its own
    // folders, so the file can't be placed earlier, and after construction it would come too late.
    shell_testing::ShellApp shell({}, [&](shell_testing::ShellApp& shell, port::headless::Script&) {
      write_text(shell.roaming() / "shell-prefs.json", c.file);
    });
    EXPECT_EQ(*framework::state<shell::ShellPrefsState>(shell.app())->prefs.lock(), c.prefs) << c.file;
    // The file must be unchanged after the launch, including the broken and the empty one: setup
    // reads preferences and never rewrites them.
    EXPECT_EQ(read_text(shell.roaming() / "shell-prefs.json"), c.file);
  }
}

TEST(SetupTest, FindsTheShippedRuntimeBesideTheProgram) {
  shell_testing::JournalTap journal;
  shell_testing::ShellApp shell({}, [](shell_testing::ShellApp& shell, port::headless::Script& script) {
    auto program = shell.home / "opt";
    // An empty file is enough for the interpreter, because the search looks at what exists and
    // does not run it here.
    write_text(program / "resources" / "zyt-runtime" / "python" / "bin" / "python3", "");
    std::filesystem::create_directories(program / "resources" / "zyt-runtime" / "zyt" / "src" / "zyt");
    // The search starts from the folder of the executable, so moving the executable into the
    // test's own folder moves the places looked at with it.
    script.executable = program / "orvantide-desktop";
  });
  EXPECT_EQ(journal.of_kind("shell.runtime_paths")[0]["bundled_runtime"], "found");
  auto paths = framework::state<zyt::Paths>(shell.app());
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->interpreter, shell.home / "opt" / "resources" / "zyt-runtime" / "python" / "bin" / "python3");
  EXPECT_EQ(paths->source_dir, shell.home / "opt" / "resources" / "zyt-runtime" / "zyt");
  // Every console line is checked, since the message could stand after others.
  for (const auto& line : shell.errors.lines())
    EXPECT_EQ(line.find("bundled zyt runtime not found"), std::string::npos);
}

// The marker and the installer are laid out before setup runs. The confirmation must then come
// after the runtime paths and before the tray.
TEST(SetupTest, RunsTheUpdateCheckBeforeTheTray) {
  shell_testing::JournalTap journal;
  shell_testing::ShellApp shell({}, [](shell_testing::ShellApp& shell, port::headless::Script&) {
    write_text(shell.roaming() / "update-ready.json", R"({"version": "0.1.54", "via": "quit"})");
    write_text(shell.local() / "updates" / "Orvantide-0.1.54-setup.exe", "installer");
  });
  wait_for_webview_hooks(journal);
  EXPECT_EQ(journal.kinds(kSetupKinds),
            (std::vector<std::string>{"shell.setup", "shell.session_end_hook", "shell.runtime_paths",
                                      "update.confirmed", "shell.tray_ready", "webview.ready", "webview.hooks"}));
  // A confirmed update is cleaned up: both the marker and the whole updates folder are gone, so
  // the next launch finds nothing to confirm.
  EXPECT_FALSE(std::filesystem::exists(shell.roaming() / "update-ready.json"));
  EXPECT_FALSE(std::filesystem::exists(shell.local() / "updates"));
}

TEST(SetupTest, WithoutAMainWindowSaysSoAndGoesOn) {
  shell_testing::JournalTap journal;
  shell_testing::ShellSetup setup;
  setup.main_window = false;
  // Another window is open, but that must not count as the main one.
  setup.windows.push_back(framework_testing::window_named("quorlets-engine"));
  shell_testing::ShellApp shell(setup);
  // The first shell.setup is the usual entry and the second reports the missing window. There is
  // no webview to hook, so the list ends with the tray and the test does not wait for the hooks.
  EXPECT_EQ(journal.kinds(kSetupKinds),
            (std::vector<std::string>{"shell.setup", "shell.setup", "shell.session_end_hook", "shell.runtime_paths",
                                      "shell.tray_ready"}));
  EXPECT_EQ(journal.of_kind("shell.setup")[1]["milestone"], "no_main_window");
  // The states are registered even without a main window, since the remaining steps still run.
  EXPECT_TRUE(framework::state<zyt::Paths>(shell.app()));
}

TEST(SetupTest, HooksThatCantBeRequestedAreMarkedFailed) {
  shell_testing::JournalTap journal;
  shell_testing::ShellApp shell({}, [](shell_testing::ShellApp&, port::headless::Script& script) {
    // The hooks are installed through a task on the main thread, so refusing such tasks means the
    // request itself fails.
    script.failures["run_on_main_thread"] = "loop refuses tasks";
  });
  // The refusal is lifted before the app is closed at the end of the test, so the shutdown does
  // not run under it.
  port::headless::update_script([](port::headless::Script& script) { script.failures.clear(); });
  auto hooks = diagnostics::snapshot_hooks(*diagnostics::global_store());
  // Both hooks get the failed mark although neither was tried on its own: the one refused task was
  // to install them both.
  EXPECT_EQ(hooks["webview_process_failed"], "failed_with_webview");
  EXPECT_EQ(hooks["webview_browser_process_exited"], "failed_with_webview");
  EXPECT_TRUE(journal.of_kind("webview.ready").empty());
  // The refusal is not fatal. The tray is still built, and exactly once.
  EXPECT_EQ(journal.of_kind("shell.tray_ready").size(), 1u);
}

// A failing step ends the process with 101: the panic is the launch's last record.
TEST(SetupTest, AFailingStepEndsTheProcessWith101) {
  // The child opens its own journal, which a process opens once.
  if (diagnostics::global_store()) GTEST_SKIP() << "needs a process of its own, as ctest runs each test";
  struct Case {
    std::string failure;
    std::vector<std::string> last_kinds;
  };
  // The last record before the panic shows how far setup came. Without an executable path the
  // runtime can't be looked for, so shell.runtime_paths is absent; a tray that can't be created
  // fails one step later, after that record.
  for (const auto& c : std::vector<Case>{
           {"executable_path", {"shell.setup", "shell.session_end_hook", "shell.panic"}},
           {"create_tray", {"shell.setup", "shell.session_end_hook", "shell.runtime_paths", "shell.panic"}},
       }) {
    SCOPED_TRACE(c.failure);
    // Each case has its own folder, so the journal read afterwards holds the records of one launch
    // only.
    testing_support::TempDir temp;
    // A runtime folder of its own, so the single-instance channel is not another run's.
    std::filesystem::create_directories(temp / "run");
    port::headless::Script script;
    script.failures[c.failure] = "refused by the test";
    // The launch runs in a child because it ends the whole process; here that would end the test
    // run as well.
    auto end = start_testing::run_child(
        [&] {
          ::close(STDERR_FILENO);  // keep the expected lines out of the test's output
          return shell::run_shell(start_testing::test_launch({"/opt/orvantide/orvantide-desktop"},
                                                             {{"HOME", (temp / "home").string()},
                                                              {"XDG_RUNTIME_DIR", (temp / "run").string()}},
                                                             temp / "journal"));
        },
        script);
    // The exit code means something only if the child ended by exiting, so this is checked first.
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 101);
    auto records = start_testing::launch_records(temp / "journal");
    auto kinds = start_testing::kinds_of(records);
    // Records up to shell.built belong to the start before setup and are not compared. The
    // assertion below must come before built + 1 is formed, which would step past the end if the
    // record were missing.
    auto built = std::find(kinds.begin(), kinds.end(), "shell.built");
    ASSERT_NE(built, kinds.end()) << ::testing::PrintToString(kinds);
    EXPECT_EQ(std::vector<std::string>(built + 1, kinds.end()), c.last_kinds);
    // The panic is the last record. It must name the main thread, where the setup routine runs.
    EXPECT_EQ(records.back()["code"], "other");
    EXPECT_EQ(records.back()["thread"], "main");
  }
}

}  // namespace
