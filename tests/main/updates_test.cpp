// The updater inside the shell: the dashboard's update commands against the stand-in
// update service, the state events, and the staged installer started when the program
// quits or when the dashboard asks for the update now.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "framework/state.h"
#include "main/shell_harness.h"
#include "peers/update_stand_in.h"
#include "port/headless/control.h"
#include "session_end/session_ending.h"
#include "support/temp_dir.h"
#include "updater/cycle.h"
#include "updater/state.h"

namespace {

constexpr const char* kStateEvent = "update://state";

// The stand-in service offering `version`, signed with the test's key.
struct OfferedUpdate {
  testing_peers::UpdateServiceStandIn service;
  testing_peers::SigningKey key;
  // The same bytes are served and signed; a signature over anything else wouldn't match the
  // download.
  std::string installer = testing_support::read_text(testing_peers::stand_in_installer());

  explicit OfferedUpdate(const std::string& version) {
    std::string url = service.serve_installer(installer, {{"bearer", "tok-1"}});
    service.serve_release({{"version", version}, {"url", url}, {"signature", key.sign_b64(installer)}, {"notes", "New"}});
  }
};

// The shell, with its updater pointed at the stand-in service.
struct UpdatingShell {
  // Declared before the shell, so it exists when the shell starts and is destroyed after it; the
  // records of start-up and shutdown fall within its life.
  shell_testing::JournalTap journal;
  std::optional<shell_testing::ShellApp> shell;

  explicit UpdatingShell(const OfferedUpdate& offer, std::function<void(shell::ShellOptions&)> options = {}) {
    shell_testing::ShellSetup setup;
    setup.windows = {framework_testing::window_named("other")};
    setup.options = std::move(options);
    // The offer is held by reference here and so must outlive this hook; `adjust` below holds its
    // own copies of the endpoint and the key.
    setup.before_build = [&offer](framework::Builder& builder) {
      auto options = std::make_shared<updater::UpdateCycleOptions>();
      options->adjust = [endpoint = offer.service.endpoint(), pubkey = offer.key.public_key_b64()](
                            updater::UpdateCycleSettings& settings) {
        settings.endpoints = {endpoint};
        settings.pubkey = pubkey;
        settings.allow_loopback_http = true;
      };
      framework::register_state(builder, options);
    };
    shell.emplace(setup);
  }

  // Rereads the events sent to the main window on each call, oldest first, and keeps repeats, so
  // comparing the whole list also shows that no phase came twice.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& event : shell->events_named("main", kStateEvent)) out.push_back(event["payload"]["phase"]);
    return out;
  }
  // Polls for the newest phase, not for one seen at some time. Wait for a phase the updater rests
  // in, such as `ready` or `idle`: `downloading` can come and go between two polls. The empty
  // check keeps `back()` from being called on no events.
  bool reached(const std::string& phase) const {
    return port::headless::wait_for([&] {
      auto seen = phases();
      return !seen.empty() && seen.back() == phase;
    });
  }
};

// The folders made in `temporary` whose names begin with `prefix`.
std::vector<std::filesystem::path> folders_named(const std::filesystem::path& temporary, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

// The folders the direct start made for this process under the shell's temporary folder.
std::vector<std::filesystem::path> direct_start_folders(const shell_testing::ShellApp& shell) {
  // The closing dash ends the number: for process 431 the prefix is `orvantide-update-431-`, which
  // a folder of process 4312 doesn't begin with.
  return folders_named(shell.temporary(), "orvantide-update-" + std::to_string(::getpid()) + "-");
}

TEST(UpdateCommandsTest, ACheckReachesReadyWithEventsAndTheStatusShowsIt) {
  OfferedUpdate offer("0.2.0");
  UpdatingShell updating(offer);
  auto& shell = *updating.shell;
  EXPECT_EQ(shell.invoke("main", "check_for_update", {{"token", "tok-1"}}), (base::Json{{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(updating.reached("ready"));
  EXPECT_EQ(updating.phases(), (std::vector<std::string>{"checking", "downloading", "ready"}));

  auto status = shell.invoke("main", "update_status");
  ASSERT_EQ(status["ok"], true);
  EXPECT_EQ(status["value"], (base::Json{{"phase", "ready"}, {"version", "0.2.0"}, {"notes", "New"}, {"error", nullptr}}));
  EXPECT_EQ(shell.invoke("other", "update_status")["ok"], false);
  EXPECT_EQ(shell.invoke("other", "update_apply_now")["ok"], false);
  EXPECT_EQ(shell.invoke("main", "check_for_update", {{"token", "tok\n1"}})["ok"], false);
  EXPECT_TRUE(std::filesystem::exists(shell.local() / "updates" / "Orvantide-0.2.0-setup.exe"));
  EXPECT_EQ(updating.journal.kinds({"update.checked", "update.staged"}),
            (std::vector<std::string>{"update.checked", "update.staged"}));
}

TEST(UpdateCommandsTest, NothingToApplyBeforeAnUpdateIsReady) {
  OfferedUpdate offer("0.1.0");
  UpdatingShell updating(offer);
  auto& shell = *updating.shell;
  EXPECT_EQ(shell.invoke("main", "check_for_update", {{"token", "tok-1"}})["ok"], true);
  ASSERT_TRUE(updating.reached("idle"));
  auto refused = shell.invoke("main", "update_apply_now");
  EXPECT_EQ(refused, (base::Json{{"ok", false}, {"value", "no update is ready to install"}}));
}

TEST(UpdateAtExitTest, QuittingStartsTheStagedInstallerAfterTheRecordsAndTheMarker) {
  OfferedUpdate offer("0.2.0");
  UpdatingShell updating(offer);
  auto& shell = *updating.shell;
  ASSERT_EQ(shell.invoke("main", "check_for_update", {{"token", "tok-1"}})["ok"], true);
  ASSERT_TRUE(updating.reached("ready"));
  port::headless::choose_tray_item(port::headless::trays().at(0).id, "quit");
  ASSERT_EQ(shell.running().wait_for_end(), 0);

  // Three intents precede the install: the tray's, the exit request's and the update's. The
  // install is recorded before the shutdown is called complete.
  EXPECT_EQ(updating.journal.kinds({"shutdown.intent", "update.applied_on", "shutdown.completed"}),
            (std::vector<std::string>{"shutdown.intent", "shutdown.intent", "shutdown.intent", "update.applied_on",
                                      "shutdown.completed"}));
  auto intents = updating.journal.of_kind("shutdown.intent");
  EXPECT_EQ(intents[0]["reason"], "tray_quit");
  EXPECT_EQ(intents[1]["reason"], "exit_requested");
  EXPECT_EQ(intents[2]["reason"], "update");
  EXPECT_EQ(intents[2]["to_version"], "0.2.0");
  EXPECT_EQ(updating.journal.of_kind("update.applied_on")[0]["via"], "quit");
  EXPECT_EQ(testing_support::read_text(shell.roaming() / "update-ready.json"), R"({"version":"0.2.0","via":"quit"})");

  auto folders = direct_start_folders(shell);
  ASSERT_EQ(folders.size(), 1u);
  auto args = folders[0] / "Orvantide-0.2.0-setup.exe.args";
  // The installer runs as its own process and may write its arguments after the shell has ended,
  // hence the wait.
  EXPECT_TRUE(port::headless::wait_for([&] { return std::filesystem::exists(args); }));
  EXPECT_EQ(testing_support::read_text(args), "/P\n/UPDATE\n");
}

// The session-ending flag is process-wide: down before the case and again after it.
struct SessionFlagDown {
  SessionFlagDown() { session_end::lower_session_ending_for_tests(); }
  // Runs on a failed assertion's early return too, so later cases don't inherit a raised flag.
  ~SessionFlagDown() { session_end::lower_session_ending_for_tests(); }
};

TEST(UpdateAtExitTest, TheSessionsEndDefersTheStagedInstall) {
  // Declared first and so destroyed last: the flag is lowered once the shell is gone.
  SessionFlagDown flag;
  OfferedUpdate offer("0.2.0");
  // -1 means the shell hasn't asked for its end yet; 0 is a real exit code and can't serve for
  // that. Shared, because the callback keeps its own hold on it.
  auto ended_with = std::make_shared<std::atomic<int>>(-1);
  UpdatingShell updating(offer, [ended_with](shell::ShellOptions& options) {
    options.end_process = [ended_with](int code) { ended_with->store(code); };
  });
  auto& shell = *updating.shell;
  ASSERT_EQ(shell.invoke("main", "check_for_update", {{"token", "tok-1"}})["ok"], true);
  ASSERT_TRUE(updating.reached("ready"));
  // The desktop ends the session as its session manager or SIGTERM does on Linux.
  port::headless::end_session(port::SessionEndReason::session_end);
  ASSERT_TRUE(port::headless::wait_for([&] { return ended_with->load() != -1; }));
  EXPECT_EQ(ended_with->load(), 0);

  // The install kinds are in the filter so that their absence is checked as well: a started or
  // failed install would show up in the list.
  EXPECT_EQ(updating.journal.kinds({"shutdown.intent", "update.deferred", "update.applied_on", "update.install_failed",
                                    "shutdown.completed"}),
            (std::vector<std::string>{"shutdown.intent", "update.deferred", "shutdown.completed"}));
  EXPECT_EQ(updating.journal.of_kind("shutdown.intent")[0]["reason"], "session_end");
  auto deferred = updating.journal.of_kind("update.deferred")[0];
  EXPECT_EQ(deferred["version"], "0.2.0");
  EXPECT_EQ(deferred["reason"], "session_end");
  // Nothing was started, and the marker is still the one of the stash.
  EXPECT_TRUE(direct_start_folders(shell).empty());
  EXPECT_TRUE(folders_named(shell.temporary(), "orvantide-updater-").empty());
  EXPECT_EQ(testing_support::read_text(shell.roaming() / "update-ready.json"), R"({"version":"0.2.0","via":null})");
  EXPECT_TRUE(std::filesystem::exists(shell.local() / "updates" / "Orvantide-0.2.0-setup.exe"));
}

TEST(UpdateAtExitTest, ApplyNowRestartsIntoTheInstallWhichEndsTheProcessWithZero) {
  // The framework's install ends the process, so the shell runs in a child of the test.
  // The service stays with the test, so the child's end leaves nothing behind.
  testing_support::TempDir outcome;
  // The process id makes the version, and with it the installer's file name, particular to this
  // run; the framework's folders are looked up by a prefix without one.
  const std::string version = "0.2.0-tap." + std::to_string(::getpid());
  OfferedUpdate offer(version);
  // The child gets a copy of the calling thread alone, so the shell and its threads are made in
  // the child, after the fork.
  pid_t child = ::fork();
  if (child == 0) {
    // Exit codes tell the parent how far the child came: 3 if no update got ready, 4 if the wait
    // returned, 0 if the install ended the process.
    int code = 3;
    {
      UpdatingShell updating(offer);
      auto& shell = *updating.shell;
      // Plain conditions here: a failed expectation in the child wouldn't reach the parent's test
      // result.
      if (shell.invoke("main", "check_for_update", {{"token", "tok-1"}})["ok"] == true && updating.reached("ready")) {
        // The child ends inside the install, so the test removes its folder.
        testing_support::write_text(outcome / "home", shell.home.path().string());
        testing_support::write_text(outcome / "roaming", shell.roaming().string());
        testing_support::write_text(outcome / "temporary", shell.temporary().string());
        auto answer = shell.invoke("main", "update_apply_now");
        testing_support::write_text(outcome / "answer", answer.dump());
        shell.running().wait_for_end();
        code = 4;  // not reached when the install started
      }
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::filesystem::path home = testing_support::read_text(outcome / "home");
  // An empty path means the child never got ready, and `remove_all` below must not run on it.
  ASSERT_FALSE(home.empty());
  std::filesystem::path roaming = testing_support::read_text(outcome / "roaming");
  EXPECT_EQ(testing_support::read_text(roaming / "update-ready.json"),
            R"({"version":")" + version + R"(","via":"tap"})");
  // The framework's install ran the installer with the configured mode's arguments.
  std::filesystem::path temporary = testing_support::read_text(outcome / "temporary");
  std::optional<std::filesystem::path> args;
  EXPECT_TRUE(port::headless::wait_for([&] {
    for (const auto& folder : folders_named(temporary, "orvantide-updater-")) {
      if (std::filesystem::exists(folder / (version + "-installer.args"))) args = folder / (version + "-installer.args");
    }
    return args.has_value();
  }));
  // The wait above is an expectation, not an assertion, so on a timeout the test still gets to
  // removing the home folder.
  if (args) EXPECT_EQ(testing_support::read_text(*args), "/P\n/UPDATE\n");
  std::filesystem::remove_all(home);
}

}  // namespace
