// The end of the desktop session: which Windows messages end the program and why, and
// what the shell does when the session ends under it (the flag, the intent, the
// shut-down seeing the flag, the process ended with 0).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "framework/plugin.h"
#include "main/shell_harness.h"
#include "port/headless/control.h"
#include "session_end/end_of_session.h"
#include "session_end/session_ending.h"
#include "session_end/windows_message.h"

namespace {

using port::SessionEndReason;

TEST(SessionEndMessageTest, OnlyAnEndThatGoesAheadEndsTheProgram) {
  using session_end::kEndSessionCloseApp;
  using session_end::kEndSessionCritical;
  using session_end::kEndSessionLogoff;
  using session_end::kWmEndSession;
  using session_end::kWmQueryEndSession;
  struct Case {
    std::uint32_t message;
    std::uint64_t wparam;
    std::uint64_t lparam;
    std::optional<SessionEndReason> reason;
  };
  const Case cases[] = {
      {kWmEndSession, 1, 0, SessionEndReason::session_end},  // a shut-down
      {kWmEndSession, 1, kEndSessionLogoff, SessionEndReason::session_end},
      {kWmEndSession, 1, kEndSessionCritical, SessionEndReason::session_end},
      {kWmEndSession, 1, kEndSessionCloseApp | kEndSessionLogoff, SessionEndReason::restart_manager},
      {kWmEndSession, 1, kEndSessionCloseApp, SessionEndReason::restart_manager},
      {kWmEndSession, 0, 0, std::nullopt},  // the end was called off
      {kWmEndSession, 0, kEndSessionCloseApp, std::nullopt},
      {kWmEndSession, 2, 0, std::nullopt},  // not exactly TRUE
      {kWmQueryEndSession, 1, 0, std::nullopt},
      {kWmQueryEndSession, 0, kEndSessionCloseApp, std::nullopt},
      {0x0010 /* WM_CLOSE */, 1, 0, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message() << row.message << " " << row.wparam << " " << row.lparam);
    EXPECT_EQ(session_end::session_end_from_message(row.message, row.wparam, row.lparam), row.reason);
  }
  EXPECT_EQ(session_end::kSessionEndSubclassId, 0x6F765345u);
}

// The shell on the headless desktop with its setup routine, whose session-end hook ends
// nothing but tells the test the code it was asked to end with. A plugin notes whether
// the flag was up when the shut-down ran.
struct EndingShell {
  std::shared_ptr<std::atomic<int>> ended_with = std::make_shared<std::atomic<int>>(-1);
  std::shared_ptr<std::atomic<int>> flag_at_exit = std::make_shared<std::atomic<int>>(-1);
  shell_testing::JournalTap journal;
  shell_testing::ShellApp shell;

  explicit EndingShell(const shell_testing::PrepareShell& prepare = {})
      : shell(setup(ended_with, flag_at_exit), prepare) {}

  static shell_testing::ShellSetup setup(std::shared_ptr<std::atomic<int>> ended_with,
                                         std::shared_ptr<std::atomic<int>> flag_at_exit) {
    session_end::lower_session_ending_for_tests();
    shell_testing::ShellSetup setup;
    setup.options = [ended_with](shell::ShellOptions& options) {
      options.end_process = [ended_with](int code) { ended_with->store(code); };
    };
    setup.before_build = [flag_at_exit](framework::Builder& builder) {
      framework::Plugin watcher;
      watcher.name = "exit-watcher";
      watcher.run_event = [flag_at_exit](framework::App&, framework::RunEvent& event) {
        if (event.kind == framework::RunEventKind::exit) flag_at_exit->store(session_end::session_ending() ? 1 : 0);
      };
      framework::add_plugin(builder, watcher);
    };
    return setup;
  }

  void end_session(SessionEndReason reason) {
    port::headless::end_session(reason);
    ASSERT_TRUE(port::headless::wait_for([this] { return ended_with->load() != -1; }));
  }
};

TEST(SessionEndTest, RecordsWhyRunsTheShutDownWithTheFlagUpAndEndsWithZero) {
  struct Case {
    SessionEndReason reason;
    const char* recorded;
  };
  for (const Case& row : {Case{SessionEndReason::session_end, "session_end"},
                          Case{SessionEndReason::restart_manager, "restart_manager"}}) {
    SCOPED_TRACE(row.recorded);
    EndingShell running;
    EXPECT_EQ(running.journal.of_kind("shell.session_end_hook")[0]["installed"], true);
    EXPECT_FALSE(session_end::session_ending());

    running.end_session(row.reason);
    EXPECT_EQ(running.ended_with->load(), 0);
    EXPECT_TRUE(session_end::session_ending());
    EXPECT_EQ(running.flag_at_exit->load(), 1);
    // The intent comes first, then the shut-down with its completion; nobody asked for an
    // exit, so there is no second intent.
    EXPECT_EQ(running.journal.kinds({"shutdown.intent", "shutdown.completed"}),
              (std::vector<std::string>{"shutdown.intent", "shutdown.completed"}));
    auto intent = running.journal.of_kind("shutdown.intent")[0];
    EXPECT_EQ(intent["reason"], row.recorded);
    EXPECT_EQ(intent.size(), 6u);  // the envelope and the reason
  }
}

TEST(SessionEndTest, ASecondEndOnlyEndsTheProcess) {
  EndingShell running;
  running.end_session(SessionEndReason::session_end);
  running.ended_with->store(-1);
  running.end_session(SessionEndReason::restart_manager);
  EXPECT_EQ(running.ended_with->load(), 0);
  EXPECT_EQ(running.journal.of_kind("shutdown.intent").size(), 1u);
  EXPECT_EQ(running.journal.of_kind("shutdown.completed").size(), 1u);
}

TEST(SessionEndTest, WithoutAWatchSetupRecordsTheHookAsNotInstalled) {
  EndingShell running([](shell_testing::ShellApp&, port::headless::Script& script) {
    script.failures["install_session_end_hook"] = "no session end here";
  });
  EXPECT_EQ(running.journal.of_kind("shell.session_end_hook")[0]["installed"], false);
}

}  // namespace
