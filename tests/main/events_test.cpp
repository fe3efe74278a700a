// What the shell does with window, run and tray events: close to the tray or close for
// good, the endings and their records, the tray's menu and icon, the attention count.
#include <gtest/gtest.h>

#include "framework/state.h"
#include "main/events.h"
#include "main/prefs.h"
#include "main/shell_harness.h"
#include "main/tray.h"
#include "main/window_picker_shortcut.h"
#include "peers/runtime_stand_in.h"
#include "port/headless/control.h"
#include "support/temp_dir.h"
#include "zyt/state.h"

namespace {

using port::headless::wait_until_idle;

// The filter for endings(). The kinds come back in the order the journal holds them, not in the
// order of this list: the tests expect runner.released before shutdown.completed although it
// stands last here.
const std::vector<std::string> kEndings = {"shell.window_hidden", "shutdown.intent", "shell.window_destroyed",
                                           "shutdown.completed", "runner.released"};

// A set-up shell with a runner the shell started in the runtime's slot.
struct RunningShell {
  // Declared before the shell, so the tap exists before the shell starts and is destroyed after
  // it. Swapping the two members would change that.
  shell_testing::JournalTap journal;
  shell_testing::ShellApp shell;

  // With close_to_tray left true no preference file is written and the shell runs on its default,
  // which is to hide on close. With false the hook writes the file while the shell is being built,
  // so the preference is on disk before the test clicks anything.
  explicit RunningShell(bool close_to_tray = true, shell_testing::ShellSetup setup = {})
      : shell(setup, [close_to_tray](shell_testing::ShellApp& shell, port::headless::Script&) {
          if (!close_to_tray) testing_support::write_text(shell.roaming() / "shell-prefs.json", "[false]");
        }) {
    // The runtime's start-up thread is done (and leaves the slot alone) once it has told
    // the dashboard its outcome.
    EXPECT_TRUE(
        port::headless::wait_for([this] { return !shell.events_named("main", shell::kZytStateEvent).empty(); }));
    auto zyt = framework::state<zyt::Zyt>(shell.app());
    // Emplacing replaces whatever start-up left in the slot, so the tests begin with a known
    // runner. The pid 4242 is the number that must come back in the runner.released record.
    zyt->slot.lock()->emplace(zyt::make_runner(zyt::Ownership::DesktopStartedDetached, 4242, std::nullopt));
  }

  port::TrayId tray() const { return port::headless::trays().at(0).id; }
  // Returns a copy of the window's record at the time of the call, so tests call it again after
  // each action. The lookup is dereferenced unchecked: the headless desktop must have a record for
  // the window.
  port::headless::WindowRecord main() const { return *port::headless::window(shell.window("main")); }
  // The temporary lock lasts until the return expression ends, so the slot is free again once the
  // answer is out.
  bool runner_present() { return framework::state<zyt::Zyt>(shell.app())->slot.lock()->has_value(); }
  std::vector<std::string> endings() const { return journal.kinds(kEndings); }
  // Waits until the desktop is idle, so what the handler did on the main thread can be checked on
  // return. Work the handler gave to another thread, such as a restart, may still be going on.
  void choose(const std::string& item) {
    port::headless::choose_tray_item(tray(), item);
    wait_until_idle();
  }
  void click_icon(port::TrayIconEvent event) {
    port::headless::fire_tray_icon_event(tray(), event);
    wait_until_idle();
  }
};

TEST(WindowCloseTest, WithCloseToTrayTheMainWindowOnlyHides) {
  RunningShell running;
  // Minimized before the close, so that the later click on the icon has two things to undo: the
  // hiding and the minimizing.
  port::headless::set_minimized(running.shell.window("main"), true);
  port::headless::click_close(running.shell.window("main"));
  wait_until_idle();
  EXPECT_FALSE(running.main().destroyed);
  EXPECT_FALSE(running.main().visible);
  // Just the one record: a shutdown.intent here would mean the close had begun to end the program.
  EXPECT_EQ(running.endings(), (std::vector<std::string>{"shell.window_hidden"}));
  auto hidden = running.journal.of_kind("shell.window_hidden")[0];
  EXPECT_EQ(hidden["label"], "main");
  EXPECT_EQ(hidden["reason"], "close_to_tray");
  EXPECT_TRUE(running.runner_present());

  // A left click on the icon brings it back, unminimized, shown and focused.
  running.click_icon({port::TrayIconEventKind::click, port::MouseButton::left, port::ButtonState::up});
  EXPECT_TRUE(running.main().visible);
  EXPECT_FALSE(running.main().minimized);
  EXPECT_TRUE(running.main().focused);
}

TEST(WindowCloseTest, WithoutCloseToTrayTheMainWindowEndsTheProgram) {
  RunningShell running(false);
  port::headless::click_close(running.shell.window("main"));
  ASSERT_EQ(running.shell.running().wait_for_end(), 0);
  // The ending has two stages. The close records its intent, the window goes and the runner is
  // released; then the event loop asks to exit, which records a second intent before the
  // completion.
  EXPECT_EQ(running.endings(), (std::vector<std::string>{"shutdown.intent", "shell.window_destroyed", "runner.released",
                                                         "shutdown.intent", "shutdown.completed"}));
  auto intents = running.journal.of_kind("shutdown.intent");
  EXPECT_EQ(intents[0]["reason"], "window_close");
  EXPECT_EQ(intents[0]["label"], "main");
  EXPECT_EQ(intents[1]["reason"], "exit_requested");
  // An exit that follows from the last window closing carries no code, so the field is null,
  // although the program still ends with 0. A quit from the tray records a 0 here instead.
  EXPECT_TRUE(intents[1]["code"].is_null());
  EXPECT_TRUE(running.journal.of_kind("shutdown.completed")[0]["uptime_ms"].is_number_unsigned());
  EXPECT_EQ(running.journal.of_kind("shell.window_destroyed")[0]["label"], "main");
}

// Hiding to the tray needs a tray host that shows the icon, or nothing brings the window
// back: while the desktop has none, the close goes ahead as without close_to_tray, and it
// hides again as soon as a host has come.
TEST(WindowCloseTest, WithoutATrayHostCloseToTrayEndsTheProgram) {
  {
    // The braces end this first shell before the second is built, so the two don't share a desktop
    // or a journal.
    RunningShell running;
    // The host goes away and comes back before the click. A shell that remembered the absence
    // would end here; one that looks at the present state hides.
    port::headless::update_script([](port::headless::Script& script) { script.tray_host_present = false; });
    port::headless::update_script([](port::headless::Script& script) { script.tray_host_present = true; });
    port::headless::click_close(running.shell.window("main"));
    wait_until_idle();
    EXPECT_EQ(running.endings(), (std::vector<std::string>{"shell.window_hidden"}));
  }
  RunningShell running;
  // The host is taken away after start-up, so the tray icon was already set up and the decision
  // has to be made at the time of the close.
  port::headless::update_script([](port::headless::Script& script) { script.tray_host_present = false; });
  port::headless::click_close(running.shell.window("main"));
  ASSERT_EQ(running.shell.running().wait_for_end(), 0);
  EXPECT_EQ(running.endings(), (std::vector<std::string>{"shutdown.intent", "shell.window_destroyed", "runner.released",
                                                         "shutdown.intent", "shutdown.completed"}));
  EXPECT_EQ(running.journal.of_kind("shutdown.intent")[0]["reason"], "window_close");
}

// A service window that closes leaves the program, and the runtime it supervises, alone:
// no intent to end, no release.
TEST(WindowCloseTest, AServiceWindowClosesWithoutEndingAnything) {
  shell_testing::ShellSetup setup;
  setup.windows.push_back(framework_testing::window_named("quorlets-connect"));
  // Close-to-tray is off because that is the stricter case: if a service window were handled like
  // the main one, this close would end the program.
  RunningShell running(false, setup);
  port::headless::click_close(running.shell.window("quorlets-connect"));
  wait_until_idle();
  EXPECT_EQ(running.endings(), (std::vector<std::string>{"shell.window_destroyed"}));
  EXPECT_EQ(running.journal.of_kind("shell.window_destroyed")[0]["label"], "quorlets-connect");
  EXPECT_TRUE(running.runner_present());
  EXPECT_FALSE(running.main().destroyed);
}

TEST(RunEventsTest, TrayQuitRecordsBothIntentsAndReleasesOnce) {
  RunningShell running;
  running.choose("quit");
  ASSERT_EQ(running.shell.running().wait_for_end(), 0);
  // The filter leaves the window records out, so the test fixes the order of intents and release
  // without saying when the windows go.
  EXPECT_EQ(running.journal.kinds({"shutdown.intent", "shutdown.completed", "runner.released"}),
            (std::vector<std::string>{"shutdown.intent", "runner.released", "shutdown.intent", "shutdown.completed"}));
  auto intents = running.journal.of_kind("shutdown.intent");
  EXPECT_EQ(intents[0]["reason"], "tray_quit");
  EXPECT_EQ(intents[1]["reason"], "exit_requested");
  // The tray's quit asks for an exit with a code, so the second intent holds 0 and not null.
  EXPECT_EQ(intents[1]["code"], 0);
  EXPECT_EQ(running.journal.of_kind("runner.released")[0]["pid"], 4242);
  // The release empties the slot. That is why the second intent finds nothing left to release and
  // the list above holds one runner.released.
  EXPECT_FALSE(running.runner_present());
}

TEST(RunEventsTest, TheExitStopsTheShortcut) {
  RunningShell running;
  // Fetched while the application still runs, because the checks on it come after the run has
  // ended.
  auto shortcut = framework::state<shell::WindowPickerShortcut>(running.shell.app());
  framework::exit_app(running.shell.app(), 3);
  ASSERT_EQ(running.shell.running().wait_for_end(), 3);
  EXPECT_TRUE(shortcut->stop->load());
  // The stop flag is checked at once, but the thread notices it in its own time, so the id's fall
  // to 0 is waited for.
  EXPECT_TRUE(port::headless::wait_for([&] { return shortcut->thread_id->load() == 0; }));
  // A direct exit has no earlier intent from a window or the tray, so the requested code 3 is in
  // the first record, where a tray quit has it in the second.
  EXPECT_EQ(running.journal.of_kind("shutdown.intent")[0]["code"], 3);
  EXPECT_EQ(running.journal.of_kind("shutdown.completed").size(), 1u);
}

TEST(TrayTest, OnlyALeftButtonComingUpShowsTheWindow) {
  using Kind = port::TrayIconEventKind;
  using Button = port::MouseButton;
  using State = port::ButtonState;
  struct Case {
    port::TrayIconEvent event;
    bool shows;
  };
  // The seven refused rows each differ from the last one in a single field, the kind, the button
  // or the state, so a handler that left out one of the three checks would fail at least one row.
  for (const auto& c : std::vector<Case>{
           {{Kind::click, Button::left, State::down}, false},
           {{Kind::click, Button::right, State::up}, false},
           {{Kind::click, Button::middle, State::up}, false},
           {{Kind::double_click, Button::left, State::up}, false},
           {{Kind::enter, Button::left, State::up}, false},
           {{Kind::move, Button::left, State::up}, false},
           {{Kind::leave, Button::left, State::up}, false},
           {{Kind::click, Button::left, State::up}, true},
       }) {
    // A new shell for each row, hidden before the event, so a visible window can come from this
    // row's event alone.
    RunningShell running;
    (void)framework::hide(*framework::find_window(running.shell.app(), "main"));
    wait_until_idle();
    running.click_icon(c.event);
    EXPECT_EQ(running.main().visible, c.shows);
  }
}

TEST(TrayTest, OpenAndZytShowTheWindowAndSwitchTheView) {
  RunningShell running;
  port::headless::set_minimized(running.shell.window("main"), true);
  (void)framework::hide(*framework::find_window(running.shell.app(), "main"));
  wait_until_idle();
  running.choose("open");
  running.choose("zyt");
  // An unknown item must do nothing: the count of two switches below would catch a handler that
  // fell through to a default view.
  running.choose("no-such-item");
  auto switches = running.shell.events_named("main", shell::kViewSwitchEvent);
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches[0]["payload"], "dashboard");
  EXPECT_EQ(switches[1]["payload"], "zyt");
  EXPECT_TRUE(running.main().visible);
  EXPECT_TRUE(running.main().focused);
  // The tray's items don't restore a minimized window; the icon does.
  EXPECT_TRUE(running.main().minimized);
}

TEST(TrayTest, FindAWindowBringsTheDashboardForwardWithThePicker) {
  RunningShell running;
  (void)framework::hide(*framework::find_window(running.shell.app(), "main"));
  wait_until_idle();
  running.choose("window-picker");
  EXPECT_TRUE(running.main().visible);
  // One event for one choice; showing the window must not send the picker a second time.
  EXPECT_EQ(running.shell.events_named("main", "windows://picker").size(), 1u);
}

// The restart waits for the runtime; the UI thread does not: a later item is handled
// while the runtime still thinks, and the outcome comes as zyt://state.
TEST(TrayTest, RestartRunsOffTheUiThreadAndTellsTheOutcome) {
  // The status answer is held back for 300 ms. That is the gap in which the "open" chosen next
  // must be handled: if the restart blocked the UI thread, the view switch would come after the
  // restart's outcome.
  testing_peers::RuntimeStandIn runtime(
      {{"GET /api/self/restart-status", {{"body", R"({"safe_restart":true})"}, {"delay_ms", 300}}},
       {"POST /api/self/restart", {{"status", 202}}}});
  testing_support::TempDir home;
  shell_testing::ShellSetup setup;
  // The lambda refers to runtime and home by reference. Both are declared before the shell, so
  // they are destroyed after it.
  setup.options = [&](shell::ShellOptions& options) {
    shell_testing::reach_stand_in(options, runtime.port(), home.path());
    // Well above the 300 ms delay, so the first restart can't run out of time while it waits.
    options.runtime.timings.restart_timeout = std::chrono::milliseconds(5000);
  };
  RunningShell running(true, setup);
  running.choose("restart");
  running.choose("open");
  // One is taken off for the start-up's outcome. RunningShell has already waited for that event,
  // so the unsigned size is at least 1 and the subtraction can't wrap.
  auto restarts = [&] { return running.shell.events_named("main", shell::kZytStateEvent).size() - 1; };
  ASSERT_TRUE(port::headless::wait_for([&] { return restarts() == 1; }));
  std::vector<std::string> order;
  for (const auto& event : running.shell.events("main")) {
    if (event["event"] == shell::kZytStateEvent || event["event"] == shell::kViewSwitchEvent)
      order.push_back(event["event"]);
  }
  // The start-up's outcome, then the view, then the restart's.
  EXPECT_EQ(order, (std::vector<std::string>{shell::kZytStateEvent, shell::kViewSwitchEvent, shell::kZytStateEvent}));
  auto state = running.shell.events_named("main", shell::kZytStateEvent)[1]["payload"];
  EXPECT_EQ(state, (base::Json{{"ok", true}, {"origin", "Adopted"}}));

  // No runtime at all: the failure text reaches the dashboard the same way.
  runtime.set_routes(base::Json::object());
  running.choose("restart");
  ASSERT_TRUE(port::headless::wait_for([&] { return restarts() == 2; }));
  auto failed = running.shell.events_named("main", shell::kZytStateEvent)[2]["payload"];
  EXPECT_EQ(failed["ok"], false);
  // The wording isn't fixed, just that the dashboard gets text it can show.
  EXPECT_TRUE(failed["error"].is_string());
}

TEST(AttentionTest, ShowsTheCountCappedAndChangesOnlyWhenItDiffers) {
  struct Step {
    std::uint32_t count;
    std::string tooltip;
    std::string item;
    bool changes;
  };
  RunningShell running;
  // Counts the tooltip calls since the desktop started. The log keeps growing, so each step
  // compares the count before and after. The rfind from position 0 is a prefix test, and its bool
  // adds 1 or 0.
  auto changes = [] {
    int count = 0;
    for (const auto& effect : port::headless::effects()) count += effect.rfind("set_tray_tooltip", 0) == 0;
    return count;
  };
  // The rows run in order on one shell, so `changes` depends on the row before. From 4000 to 1500
  // the shown number stays 999, so nothing is set again: the comparison is on what is shown, not
  // on the raw count. The first 0 matches the state after start-up.
  for (const auto& step : std::vector<Step>{
           {0, "Orvantide", "Open Orvantide", false},
           {5, "Orvantide \xC2\xB7 5 waiting", "Open Orvantide \xC2\xB7 5 waiting", true},
           {5, "Orvantide \xC2\xB7 5 waiting", "Open Orvantide \xC2\xB7 5 waiting", false},
           {4000, "Orvantide \xC2\xB7 999 waiting", "Open Orvantide \xC2\xB7 999 waiting", true},
           {1500, "Orvantide \xC2\xB7 999 waiting", "Open Orvantide \xC2\xB7 999 waiting", false},
           {999, "Orvantide \xC2\xB7 999 waiting", "Open Orvantide \xC2\xB7 999 waiting", false},
           {0, "Orvantide", "Open Orvantide", true},
       }) {
    int before = changes();
    auto answer = running.shell.invoke("main", "tray_set_attention", {{"count", step.count}});
    EXPECT_EQ(answer, (base::Json{{"ok", true}, {"value", nullptr}})) << step.count;
    wait_until_idle();
    auto tray = port::headless::trays().at(0);
    EXPECT_EQ(tray.tooltip, step.tooltip) << step.count;
    EXPECT_EQ(tray.menu.at(0).text, step.item) << step.count;
    EXPECT_EQ(changes() - before, step.changes ? 1 : 0) << step.count;
  }
}

TEST(AttentionTest, TextsForEveryCount) {
  EXPECT_EQ(shell::attention_text("Orvantide", 0), "Orvantide");
  EXPECT_EQ(shell::attention_text("Orvantide", 1), "Orvantide \xC2\xB7 1 waiting");
  EXPECT_EQ(shell::attention_text("Orvantide", 12345), "Orvantide \xC2\xB7 999 waiting");
  // The largest 32-bit count takes the same capped text, so nothing on the way may overflow or
  // turn negative.
  EXPECT_EQ(shell::attention_text("Orvantide", 4294967295u), "Orvantide \xC2\xB7 999 waiting");
}

}  // namespace
