// The global shortcut's thread on the headless desktop (scripted presses, a failing
// registration) and opening the picker from it, the tray and the dashboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "framework/state.h"
#include "framework/windows.h"
#include "main/shell_harness.h"
#include "main/window_picker_shortcut.h"
#include "port/headless/control.h"
#include "window_picker_helper/open_picker.h"
#include "window_picker_helper/shortcut.h"

namespace picker_testing {
namespace {

using port::headless::wait_for;
using window_picker::kShortcutHotKeyId;
using window_picker::WindowPickerShortcut;

constexpr const char* kNotForward = "Windows could not bring Orvantide forward; open it from the taskbar or tray";

std::string status_of(WindowPickerShortcut& shortcut) {
  return base::to_compact(window_picker::shortcut_status_json(shortcut));
}

bool has_effect(const std::string& line) {
  auto effects = port::headless::effects();
  return std::find(effects.begin(), effects.end(), line) != effects.end();
}

// What the picker wrote to standard error (setup has its own lines).
std::vector<std::string> picker_lines(shell_testing::ShellApp& shell) {
  // Only lines that begin with the prefix count; one that merely contains it is left out.
  std::vector<std::string> lines;
  for (const auto& line : shell.errors.lines()) {
    if (line.rfind("[window-picker]", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The shell with its shortcut thread, and the desktop scripted by `script`.
struct Shortcut {
  // The script runs while the shell is being built, so a failure set here is in force before the
  // shortcut's thread tries to register. An empty function leaves the desktop at its defaults.
  explicit Shortcut(std::function<void(port::headless::Script&)> script = {})
      : shell({}, [script](shell_testing::ShellApp&, port::headless::Script& s) {
          if (script) script(s);
        }) {
    // The state is shared with the application and its thread, so tests read it through its lock
    // and atomics. It can be fetched only once the shell exists.
    state = framework::state<WindowPickerShortcut>(shell.app());
  }
  bool registered() { return state->status->lock()->registered; }
  std::size_t pickers() { return shell.events_named("main", "windows://picker").size(); }
  // Returns a copy of the record as it is now, so each check has to call it again. The main window
  // must exist.
  port::headless::WindowRecord main() { return *port::headless::window(shell.window("main")); }

  shell_testing::ShellApp shell;
  std::shared_ptr<WindowPickerShortcut> state;
};

TEST(ShortcutTest, APressOfTheShortcutBringsTheHiddenWindowForwardWithThePicker) {
  Shortcut running;
  // Registration happens on the shortcut's own thread, some time after the shell is up.
  ASSERT_TRUE(wait_for([&] { return running.registered(); }));
  EXPECT_NE(running.state->thread_id->load(), 0u);
  EXPECT_TRUE(has_effect("register_hot_key 20310 16387 32"));
  EXPECT_EQ(status_of(*running.state), R"({"supported":true,"registered":true,"shortcut":"Ctrl+Alt+Space","error":""})");
  EXPECT_EQ(running.shell.invoke("main", "window_picker_shortcut_status")["value"],
            base::Json::parse(status_of(*running.state)));

  // The window is both hidden and minimized, so the press has to undo both.
  ASSERT_TRUE(framework::hide(*framework::find_window(running.shell.app(), "main")));
  port::headless::wait_until_idle();
  port::headless::set_minimized(running.shell.window("main"), true);
  // Another hot key's press and any other message change nothing.
  port::headless::press_hot_key(0x1234);
  // Waiting for idle gives the two messages time to do harm; without it the check that the window
  // is still hidden could pass merely because nothing had been handled yet.
  port::headless::post_other_hot_key_message();
  port::headless::wait_until_idle();
  EXPECT_FALSE(running.main().visible);

  port::headless::press_hot_key(kShortcutHotKeyId);
  // The picker event is sent after the window steps succeed, so once it is counted the window's
  // state can be checked without another wait.
  ASSERT_TRUE(wait_for([&] { return running.pickers() == 1; }));
  EXPECT_TRUE(running.main().visible);
  EXPECT_FALSE(running.main().minimized);
  EXPECT_TRUE(running.main().focused);
  EXPECT_TRUE(picker_lines(running.shell).empty());
}

TEST(ShortcutTest, AWindowLeftBehindIsReportedAndKeptAsTheShortcutsError) {
  // The desktop reports that the window did not reach the foreground, although the steps before
  // that work.
  Shortcut running([](port::headless::Script& script) { script.foreground = false; });
  ASSERT_TRUE(wait_for([&] { return running.registered(); }));
  // The dashboard's own request fails with the text and leaves the status alone.
  base::Json answer = running.shell.invoke("main", "window_picker_open");
  // A request from the dashboard has a caller to give the text to, so it is not stored. A press of
  // the shortcut has none, and its failure goes to the status and to standard error instead.
  EXPECT_EQ(answer, base::Json({{"ok", false}, {"value", kNotForward}}));
  EXPECT_EQ(running.state->status->lock()->error, "");

  port::headless::press_hot_key(kShortcutHotKeyId);
  ASSERT_TRUE(wait_for([&] { return !running.state->status->lock()->error.empty(); }));
  EXPECT_EQ(running.state->status->lock()->error, kNotForward);
  EXPECT_EQ(picker_lines(running.shell), (std::vector<std::string>{std::string("[window-picker] ") + kNotForward + "\n"}));
  // Neither failed opening sent the event: a picker is not announced in a window the user cannot
  // see.
  EXPECT_EQ(running.pickers(), 0u);

  // A later opening that works leaves the old text where it is.
  port::headless::update_script([](port::headless::Script& script) { script.foreground.reset(); });
  port::headless::press_hot_key(kShortcutHotKeyId);
  ASSERT_TRUE(wait_for([&] { return running.pickers() == 1; }));
  EXPECT_EQ(running.shell.invoke("main", "window_picker_open"), base::Json({{"ok", true}, {"value", nullptr}}));
  // One from the press and one from the dashboard's request.
  EXPECT_EQ(running.pickers(), 2u);
  EXPECT_EQ(running.state->status->lock()->error, kNotForward);
}

TEST(ShortcutTest, ACombinationHeldElsewhereLeavesTheTrayItemWorking) {
  Shortcut running([](port::headless::Script& script) {
    script.failures["register_hot_key"] = "another program holds the key combination (X11 error BadAccess)";
  });
  ASSERT_TRUE(wait_for([&] { return !running.state->status->lock()->error.empty(); }));
  // The error is stored before the thread has finished; an id of 0 marks its end.
  ASSERT_TRUE(wait_for([&] { return running.state->thread_id->load() == 0; }));
  EXPECT_EQ(status_of(*running.state),
            R"j({"supported":true,"registered":false,"shortcut":"Ctrl+Alt+Space","error":"Ctrl+Alt+Space is unavailable: another program holds the key combination (X11 error BadAccess)"})j");
  // The tray item opens the picker without the shortcut's thread, which is already gone here.
  port::headless::choose_tray_item(port::headless::trays().front().id, "window-picker");
  ASSERT_TRUE(wait_for([&] { return running.pickers() == 1; }));
}

TEST(ShortcutTest, TheExitEndsTheWaitAndGivesTheKeyUp) {
  Shortcut running;
  ASSERT_TRUE(wait_for([&] { return running.registered(); }));
  framework::exit_app(running.shell.app(), 0);
  ASSERT_EQ(running.shell.running().wait_for_end(), 0);
  // The end of the application does not show that the shortcut's thread is done, so its id is
  // waited for before the state is checked.
  ASSERT_TRUE(wait_for([&] { return running.state->thread_id->load() == 0; }));
  EXPECT_TRUE(running.state->stop->load());
  EXPECT_FALSE(running.registered());
  EXPECT_TRUE(has_effect("unregister_hot_key 20310"));
}

// The thread's body on its own, without an application (no press reaches it).
struct LoneThread {
  // The body runs on whichever thread calls run and returns only when it ends. A test therefore
  // sets the stop flag first, scripts a failure, or calls it from a second thread.
  WindowPickerShortcut shortcut;
  void run() {
    window_picker::window_picker_shortcut_thread(framework::App{}, shortcut.status, shortcut.stop, shortcut.thread_id,
                                                 [] {});
  }
};

TEST(ShortcutThreadTest, AStopBeforeTheKeyIsRegisteredEndsTheThreadWithoutIt) {
  port::headless::reset();
  LoneThread lone;
  lone.shortcut.stop->store(true);
  lone.run();
  EXPECT_EQ(lone.shortcut.thread_id->load(), 0u);
  EXPECT_EQ(port::headless::open_hot_key_queues(), 0u);
  EXPECT_FALSE(lone.shortcut.status->lock()->registered);
  // With the flag set beforehand the key is never requested, so there is no registration to undo;
  // the queue and the thread id are still cleaned up.
  EXPECT_TRUE(port::headless::effects().empty());
}

TEST(ShortcutThreadTest, AStopDuringTheWaitEndsItAtOnce) {
  port::headless::reset();
  LoneThread lone;
  std::thread thread([&] { lone.run(); });
  // Stopping earlier could take the path of the test above, where the key is not registered at
  // all.
  ASSERT_TRUE(wait_for([&] { return lone.shortcut.status->lock()->registered; }));
  EXPECT_NE(lone.shortcut.thread_id->load(), 0u);
  window_picker::stop_window_picker_shortcut(lone.shortcut);
  // The join returns only if the stop woke the wait: no key press or other message arrives to do
  // it.
  thread.join();
  EXPECT_EQ(lone.shortcut.thread_id->load(), 0u);
  EXPECT_FALSE(lone.shortcut.status->lock()->registered);
  EXPECT_TRUE(port::headless::registered_hot_keys().empty());
}

TEST(ShortcutThreadTest, AFailedWaitIsTheShortcutsLastError) {
  port::headless::reset({.failures = {{"wait_hot_key_message", "the connection to the X11 display broke"}}});
  LoneThread lone;
  // Returns by itself because the scripted wait fails. The key was registered by then and has to
  // be given up on this path as well.
  lone.run();
  EXPECT_EQ(status_of(lone.shortcut),
            R"({"supported":true,"registered":false,"shortcut":"Ctrl+Alt+Space","error":"Window shortcut stopped: the connection to the X11 display broke"})");
  EXPECT_TRUE(port::headless::registered_hot_keys().empty());
  // The script belongs to the whole process, so the failure is cleared for the tests that follow.
  port::headless::reset();
}

TEST(ShortcutThreadTest, APoisonedStatusAnswersTheFixedStatusAndTakesNoText) {
  WindowPickerShortcut shortcut;
  shortcut.status->poison();
  // The text is lost without an error to the caller, and the status below shows the fixed text in
  // its place.
  window_picker::set_shortcut_error(*shortcut.status, "dropped");
  EXPECT_EQ(status_of(shortcut),
            R"({"supported":true,"registered":false,"shortcut":"Ctrl+Alt+Space","error":"Window shortcut state is unavailable"})");
}

TEST(OpenPickerTest, TheForwardStepsRunOnTheUiThreadForACallerElsewhere) {
  Shortcut running;
  ASSERT_TRUE(framework::hide(*framework::find_window(running.shell.app(), "main")));
  port::headless::wait_until_idle();
  // From the test's thread: the steps are posted, and the check sees their effect.
  EXPECT_TRUE(window_picker::bring_main_window_forward(running.shell.app()));
  // Counted without waiting: for a caller on another thread the function returns only after the
  // posted steps and the event are done.
  EXPECT_EQ(running.pickers(), 1u);
  EXPECT_TRUE(running.main().visible);

  // A failing foreground query is treated like a window left behind and gives the fixed text; "no
  // desktop" is not passed on. A failing step such as showing the window, tried next, reports its
  // own text.
  port::headless::update_script(
      [](port::headless::Script& script) { script.failures["window_in_foreground"] = "no desktop"; });
  EXPECT_EQ(window_picker::bring_main_window_forward(running.shell.app()).error(), kNotForward);
  port::headless::update_script([](port::headless::Script& script) { script.failures["show_window"] = "gone"; });
  EXPECT_EQ(window_picker::bring_main_window_forward(running.shell.app()).error(), "gone");
  // Still the one event of the first, successful call.
  EXPECT_EQ(running.pickers(), 1u);
}

TEST(OpenPickerTest, WithoutAMainWindowThereIsNothingToBringForward) {
  shell_testing::ShellSetup setup;
  setup.main_window = false;
  // Another window is open, so the error shows that the main window is looked up by its label and
  // no other takes its place.
  setup.windows.push_back(framework::WindowOptions{.label = "other", .title = "other"});
  shell_testing::ShellApp shell(setup);
  EXPECT_EQ(window_picker::bring_main_window_forward(shell.app()).error(), "Orvantide window is unavailable");
}

}  // namespace
}  // namespace picker_testing
