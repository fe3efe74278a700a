#include "zyt/supervisor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/files.h"
#include "zyt/lifecycle.h"
#include "zyt/path_list.h"
#include "zyt/records.h"
#include "zyt_fixture.h"

namespace {

using namespace zyt_testing;
using zyt::Ownership;
using zyt::RunnerOrigin;

class Supervisor : public RuntimeTest {
 public:
  base::Result<RunnerOrigin> supervise(const zyt::Paths& paths) {
    return zyt::supervise_runner(zyt_, paths.interpreter, paths.source_dir, options());
  }
  // Neither path exists, so a call that goes as far as starting the shipped runtime fails at once
  // with "bundled python not found". That makes it easy to tell adoption from a start.
  base::Result<RunnerOrigin> supervise() { return supervise(zyt::Paths{temp_ / "no-python", temp_ / "no-source"}); }

  // Returns a copy and lets go of the lock, so a test can look at the runner without blocking a
  // later call.
  std::optional<zyt::Runner> slot() {
    auto guard = zyt_.slot.lock();
    return *guard;
  }
  void fill(zyt::Runner runner) { *zyt_.slot.lock() = std::move(runner); }

  // An owned runtime ends with the test; detached stand-ins end by themselves.
  void TearDown() override {
    // Covers only the child that is in the slot at the end. A test that empties or refills the
    // slot has to end the earlier process itself.
    if (auto runner = slot(); runner && runner->child) {
      (void)port::kill_child(*runner->child);
      (void)port::wait_exit(*runner->child);
    }
  }

  std::filesystem::path log_folder() const { return home_ / ".zyt"; }

  // A start of the installed supervisor that becomes healthy: what it recorded.
  base::Json detached_start() {
    // Has to be set up before the call, which probes for health as soon as the runtime is started.
    become_healthy_when_started();
    auto origin = supervise(shipped_runtime());
    EXPECT_TRUE(origin.ok()) << origin.error();
    // A failed result falls back to Spawned, so this check fails too and does not read a value
    // that is not there.
    EXPECT_EQ(origin.value_or(RunnerOrigin::Spawned), RunnerOrigin::Adopted);
    auto starts = recorded_starts();
    EXPECT_EQ(starts.size(), 1u);
    return starts.empty() ? base::Json() : starts[0];
  }

  zyt::Zyt zyt_;
};

TEST_F(Supervisor, HealthyRuntimeIsAdoptedIntoAnEmptySlot) {
  server_.set_route(kHealthy, healthy_route());
  auto origin = supervise();
  ASSERT_TRUE(origin.ok()) << origin.error();
  EXPECT_EQ(*origin, RunnerOrigin::Adopted);
  auto runner = slot();
  ASSERT_TRUE(runner);
  EXPECT_EQ(runner->ownership, Ownership::Adopted);
  // A health answer proves that something runs but not which process it is, so the pid stays empty
  // and the record says "unknown".
  EXPECT_FALSE(runner->pid);
  EXPECT_FALSE(runner->child);
  EXPECT_FALSE(runner->last_health);
  EXPECT_EQ(fields_of(records_.all(), "runner.adopted"),
            (base::Json{{"evidence", "health_probe"}, {"port", server_.port()}, {"pid", "unknown"}, {"ownership", "adopted"}}));
  EXPECT_TRUE(recorded_starts().empty());
}

// Adoption must not overwrite a child that the desktop owns: replacing the runner would lose the
// handle needed to wait for it.
TEST_F(Supervisor, HealthyRuntimeLeavesAnOwnedChildInPlace) {
  auto child = sleeping_child();
  end_at_teardown(port::child_pid(child));
  fill(zyt::make_runner(Ownership::DesktopOwned, port::child_pid(child), child));
  auto serial = slot()->serial;
  server_.set_route(kHealthy, healthy_route());

  auto origin = supervise();
  ASSERT_TRUE(origin.ok());
  EXPECT_EQ(*origin, RunnerOrigin::Adopted);
  // The serial tells one runner from another, so an equal serial shows that the slot was not
  // refilled with a similar one.
  EXPECT_EQ(slot()->serial, serial);
  EXPECT_EQ(slot()->origin, RunnerOrigin::Spawned);
  // The call and its record describe what the probe found, while the runner in the slot keeps its
  // origin Spawned.
  EXPECT_EQ(fields_of(records_.all(), "runner.adopted")["ownership"], "adopted");
}

// Even 204, a success in HTTP terms, does not count. Each status leads on to a start attempt,
// which fails on the missing Python and leaves one record, hence three.
TEST_F(Supervisor, OnlyStatus200IsHealthy) {
  for (int status : {204, 503, 404}) {
    server_.set_route(kHealthy, unhealthy_route(status));
    auto origin = supervise();
    ASSERT_FALSE(origin.ok()) << status;
    EXPECT_EQ(origin.error(), "bundled python not found at " + (temp_ / "no-python").string()) << status;
  }
  auto failures = records_.of_kind("runner.start_failed");
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].fields,
            (base::Json{{"code", "bundled_python_missing"}, {"os_error", nullptr}, {"ownership", "desktop_owned"}}));
  EXPECT_FALSE(slot());
}

TEST_F(Supervisor, BusyOwnedChildIsLeftAloneAndNothingStarts) {
  auto child = sleeping_child();
  end_at_teardown(port::child_pid(child));
  fill(zyt::make_runner(Ownership::DesktopOwned, port::child_pid(child), child));
  // A usable supervisor is on offer, so the empty list of starts below shows a decision not to
  // start and not a lack of anything to run.
  install_supervisor(temp_ / "empty-bin");

  auto origin = supervise(shipped_runtime());
  ASSERT_FALSE(origin.ok());
  EXPECT_EQ(origin.error(), "zyt is still running but not responding; leaving active sessions alone");
  EXPECT_EQ(fields_of(records_.all(), "runner.start_failed"),
            (base::Json{{"code", "busy_not_responding"}, {"os_error", nullptr}, {"ownership", "desktop_owned"}}));
  EXPECT_TRUE(recorded_starts().empty());
  ASSERT_TRUE(slot() && slot()->child);
  // An empty optional means still running. The child is silent but may hold active sessions, so it
  // is neither killed nor replaced.
  EXPECT_FALSE(*port::check_exit(*slot()->child)) << "the child is not touched";
}

// The monitor and the supervisor can both notice the same exit, and whichever comes first writes
// the only record.
TEST_F(Supervisor, ExitedChildIsRecordedOnceThenReplaced) {
  struct Case {
    const char* name;
    bool monitor_saw_it_first;
  };
  for (const Case& c : {Case{"supervisor notices", false}, Case{"monitor noticed first", true}}) {
    auto child = ended_child(3);
    auto pid = port::child_pid(child);
    fill(zyt::make_runner(Ownership::DesktopOwned, pid, child));
    // Records pile up over both cases, so each case compares with the count from before it began.
    auto before = records_.of_kind("runner.exited").size();
    if (c.monitor_saw_it_first) {
      zyt::monitor_tick(zyt_, options());
      ASSERT_EQ(records_.of_kind("runner.exited").size(), before + 1) << c.name;
      EXPECT_TRUE(slot()) << "the monitor never empties the slot";
    }
    auto origin = supervise();
    EXPECT_FALSE(origin.ok()) << c.name;  // the new start finds no python
    auto exits = records_.of_kind("runner.exited");
    ASSERT_EQ(exits.size(), before + 1) << c.name;
    EXPECT_EQ(exits.back().channel, "critical");
    EXPECT_EQ(exits.back().fields, (base::Json{{"ownership", "desktop_owned"},
                                               {"pid", pid},
                                               {"exit_code", 3},
                                               {"signal", nullptr},
                                               {"evidence", "child_exit_status"}}))
        << c.name;
    // The supervisor empties the slot before it tries the new start, so the slot stays empty when
    // that start fails.
    EXPECT_FALSE(slot()) << c.name;
    EXPECT_EQ(records_.of_kind("runner.start_failed").back().fields["code"], "bundled_python_missing");
  }
}

// Without a child handle there is no exit status to learn, so the runner is dropped from the slot
// and no exit is recorded.
TEST_F(Supervisor, AdoptedOrDetachedRunnerIsForgottenWhenTheRuntimeIsDown) {
  fill(zyt::make_runner(Ownership::DesktopStartedDetached, 4242, std::nullopt));
  auto origin = supervise();
  EXPECT_FALSE(origin.ok());
  EXPECT_FALSE(slot());
  EXPECT_TRUE(records_.of_kind("runner.exited").empty());
}

TEST_F(Supervisor, PathSearchTakesTheFirstAbsoluteFolderWithTheFile) {
  auto first = temp_ / "first";
  auto second = temp_ / "second";
  auto planted = temp_ / "planted";
  std::filesystem::create_directories(first / "zyt-supervisor");  // a folder does not count
  install_supervisor(planted);
  auto expected = install_supervisor(second);
  // The relative path does lead to a working supervisor from the current folder, so the search
  // would pick the planted one if it accepted relative entries.
  auto relative = std::filesystem::relative(planted, std::filesystem::current_path());
  // In order: an empty entry, the relative one, a folder holding a directory of the wanted name,
  // and then the real match. Each of the first three must be passed over.
  env_["PATH"] = ":" + relative.string() + ":" + first.string() + ":" + second.string() + ":/usr/bin";
  EXPECT_EQ(detached_start()["argv"], (base::Json{expected.string(), "--no-browser"}));
}

// A file of that name that we may not run is no supervisor: the search goes on, and
// without another one the shipped runtime starts, the supervisor log left alone.
TEST_F(Supervisor, PathEntryWithoutTheExecuteBitIsSkipped) {
  auto plain = temp_ / "plain-bin" / "zyt-supervisor";
  testing_support::write_text(plain, "#!/bin/sh\nexit 0\n");
  ::chmod(plain.c_str(), 0644);
  auto second = install_supervisor(temp_ / "second-bin");
  EXPECT_EQ(zyt::find_on_path((temp_ / "plain-bin").string() + ":" + (temp_ / "second-bin").string(),
                              "zyt-supervisor"),
            second);
  EXPECT_FALSE(zyt::find_on_path((temp_ / "plain-bin").string(), "zyt-supervisor"));

  // Text from a supervisor that may still be writing. The start of the shipped runtime must
  // neither rotate nor replace this file.
  testing_support::write_text(log_folder() / "supervisor-desktop.log", "the live log\n");
  env_["PATH"] = (temp_ / "plain-bin").string() + ":/usr/bin:/bin";
  env_["ZYT_STANDIN_STAY_MS"] = "20000";
  become_healthy_when_started();
  auto origin = supervise(shipped_runtime());
  ASSERT_TRUE(origin.ok()) << origin.error();
  EXPECT_EQ(*origin, RunnerOrigin::Spawned);
  EXPECT_TRUE(records_.of_kind("runner.start_failed").empty());
  EXPECT_EQ(testing_support::read_text(log_folder() / "supervisor-desktop.log"), "the live log\n");
  EXPECT_FALSE(std::filesystem::exists(log_folder() / "supervisor-desktop.prev.log"));
}

// An empty or relative entry would make the result depend on the current folder, so a match counts
// only under an absolute one. A missing folder is passed over and the search goes on.
TEST_F(Supervisor, FindOnPathSkipsEmptyAndRelativeEntries) {
  auto folder = temp_ / "bin";
  install_supervisor(folder);
  auto relative = std::filesystem::relative(folder, std::filesystem::current_path()).string();
  struct Case {
    std::string path;
    bool found;
  };
  for (const Case& c : {Case{folder.string(), true}, Case{relative, false}, Case{"", false}, Case{"::", false},
                        Case{"/nonexistent:" + folder.string(), true}, Case{relative + ":/nonexistent", false}}) {
    auto found = zyt::find_on_path(c.path, "zyt-supervisor");
    EXPECT_EQ(found.has_value(), c.found) << c.path;
    if (found) {
      EXPECT_EQ(*found, folder / "zyt-supervisor");
    }
  }
}

TEST_F(Supervisor, DetachedStartGetsItsArgumentsEnvironmentAndFolder) {
  install_supervisor(temp_ / "empty-bin");
  auto start = detached_start();
  ASSERT_TRUE(start.is_object());
  // The supervisor gets PATH as child_path_env rewrites it, not merely a copy of the value in
  // env_.
  EXPECT_EQ(start["env"]["PATH"], zyt::child_path_env(base::fixed_env(env_)));
  EXPECT_FALSE(start["env"].contains("PYTHONHOME"));
  EXPECT_FALSE(start["env"].contains("PYTHONPATH"));
  EXPECT_EQ(start["env"]["HOME"], home_.string());
  // A detached supervisor stays in the current folder, unlike the owned runtime, which starts in
  // its source folder.
  EXPECT_EQ(std::filesystem::path(start["cwd"].get<std::string>()),
            std::filesystem::canonical(std::filesystem::current_path()));

  auto runner = slot();
  ASSERT_TRUE(runner);
  EXPECT_EQ(runner->ownership, Ownership::DesktopStartedDetached);
  EXPECT_EQ(runner->origin, RunnerOrigin::Adopted);
  // There is no handle for a detached process, so its pid is the only link to it, and it must
  // equal the pid that the process reported itself.
  EXPECT_FALSE(runner->child);
  EXPECT_EQ(runner->pid, start["pid"].get<std::uint32_t>());

  auto started = fields_of(records_.all(), "runner.started_detached");
  EXPECT_EQ(started["exe_name"], "zyt-supervisor");
  EXPECT_EQ(started["pid"], *runner->pid);
  EXPECT_EQ(started["log"], "fresh");
  EXPECT_EQ(started["ownership"], "desktop_started_detached");
  auto healthy = fields_of(records_.all(), "runner.healthy");
  EXPECT_EQ(healthy["pid"], *runner->pid);
  EXPECT_TRUE(healthy["wait_ms"].is_number_integer());
  EXPECT_EQ(healthy["ownership"], "desktop_started_detached");
}

// The log is a convenience: whatever goes wrong with it, the supervisor still starts, and the
// outcome is only noted in the "log" field of the record.
TEST_F(Supervisor, SupervisorLogOutcomes) {
  const std::string kBothStreams = "stand-in runtime: standard output\nstand-in runtime: standard error\n";
  struct Case {
    std::string name;
    std::function<void(Supervisor&)> arrange;
    std::string outcome;
    // Whether the output of both streams should be found in the log file afterwards.
    bool logs_here;
  };
  std::vector<Case> cases = {
      {"no home", [](Supervisor& t) { t.env_.erase("HOME"); }, "no_home", false},
      {"fresh", [](Supervisor&) {}, "fresh", true},
      {"empty", [](Supervisor& t) { testing_support::write_text(t.log_folder() / "supervisor-desktop.log", ""); },
       "empty", true},
      {"rotated",
       [](Supervisor& t) {
         // One earlier run is kept: "last run" moves to the prev file and replaces "older run"
         // there.
         testing_support::write_text(t.log_folder() / "supervisor-desktop.log", "last run\n");
         testing_support::write_text(t.log_folder() / "supervisor-desktop.prev.log", "older run\n");
       },
       "rotated", true},
      {"create failed",
       [](Supervisor& t) { std::filesystem::create_directories(t.log_folder() / "supervisor-desktop.log"); },
       "create_failed", false},
      {"no dir", [](Supervisor& t) { testing_support::write_text(t.log_folder(), "a file, not a folder"); },
       "no_dir", false},
  };
  install_supervisor(temp_ / "empty-bin");
  auto paths = shipped_runtime();
  auto original_env = env_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, including a plain file in place of the folder, and must
    // come before arrange, which builds the new state there.
    std::filesystem::remove_all(log_folder());
    // The "no home" case erases HOME, and the later cases need it back.
    env_ = original_env;
    server_.set_route(kHealthy, unhealthy_route());
    become_healthy_when_started();
    c.arrange(*this);
    *zyt_.slot.lock() = std::nullopt;

    auto origin = supervise(paths);
      ASSERT_TRUE(origin.ok()) << origin.error();
    EXPECT_EQ(records_.of_kind("runner.started_detached").back().fields["log"], c.outcome);
    if (c.logs_here) {
      EXPECT_EQ(testing_support::read_text(log_folder() / "supervisor-desktop.log"), kBothStreams);
    }
    if (c.outcome == "rotated") {
      EXPECT_EQ(testing_support::read_text(log_folder() / "supervisor-desktop.prev.log"), "last run\n");
    }
  }
}

TEST_F(Supervisor, OwnedStartGetsItsArgumentsEnvironmentAndFolder) {
  struct Case {
    std::string name;
    bool with_home;
  };
  auto paths = shipped_runtime();
  env_["ZYT_STANDIN_STAY_MS"] = "20000";
  // The order matters: HOME is erased in the second case and not put back.
  for (const Case& c : {Case{"with a home", true}, Case{"without a home", false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(temp_ / "starts.jsonl");
    server_.set_route(kHealthy, unhealthy_route());
    become_healthy_when_started();
    if (!c.with_home) env_.erase("HOME");
    *zyt_.slot.lock() = std::nullopt;

    auto origin = supervise(paths);
      ASSERT_TRUE(origin.ok()) << origin.error();
    EXPECT_EQ(*origin, RunnerOrigin::Spawned);

    auto starts = recorded_starts();
    ASSERT_EQ(starts.size(), 1u);
    const auto& start = starts[0];
    ASSERT_EQ(start["argv"].size(), 2u);
    EXPECT_EQ(std::filesystem::path(start["argv"][0].get<std::string>()).filename(), "_supervisor.py");
    EXPECT_EQ(start["argv"][1], "--no-browser");
    EXPECT_EQ(std::filesystem::path(start["cwd"].get<std::string>()), std::filesystem::canonical(paths.source_dir));
    // The sources are run from their folder without being installed, so Python has to be told
    // where to import them from.
    EXPECT_EQ(start["env"]["PYTHONPATH"], (paths.source_dir / "src").string());
    EXPECT_FALSE(start["env"].contains("PYTHONHOME"));
    EXPECT_EQ(start["env"]["PATH"], env_["PATH"]);
    // With a home, Python's compiled files go under .zyt/pycache. Without one they are not written
    // at all. In both cases none land beside the shipped sources.
    if (c.with_home) {
      EXPECT_EQ(start["env"]["PYTHONPYCACHEPREFIX"], (home_ / ".zyt" / "pycache").string());
      EXPECT_FALSE(start["env"].contains("PYTHONDONTWRITEBYTECODE"));
      EXPECT_TRUE(std::filesystem::is_directory(home_ / ".zyt" / "pycache"));
    } else {
      EXPECT_EQ(start["env"]["PYTHONDONTWRITEBYTECODE"], "1");
      EXPECT_FALSE(start["env"].contains("PYTHONPYCACHEPREFIX"));
    }

    auto runner = slot();
    ASSERT_TRUE(runner && runner->child);
    EXPECT_EQ(runner->ownership, Ownership::DesktopOwned);
    EXPECT_EQ(runner->pid, start["pid"].get<std::uint32_t>());
    // A different session id means that the runtime is not tied to the session of the shell that
    // started it.
    EXPECT_NE(::getsid(static_cast<pid_t>(*runner->pid)), ::getsid(0)) << "outlives the shell's session";
    auto spawned = records_.of_kind("runner.spawned").back().fields;
    EXPECT_EQ(spawned["exe_name"], "python3");
    EXPECT_EQ(spawned["pid"], *runner->pid);
    EXPECT_EQ(records_.of_kind("runner.healthy").back().fields["ownership"], "desktop_owned");
    // The next case overwrites the slot, and TearDown sees only the last runner, so this child has
    // to be ended here.
    ASSERT_TRUE(port::kill_child(*runner->child).ok());
  }
}

TEST_F(Supervisor, RuntimeThatNeverAnswersStaysInTheSlot) {
  // Short, because this test waits it out in full twice: once for the owned start and once for the
  // detached one.
  timings_.health_wait = std::chrono::milliseconds(150);
  env_["ZYT_STANDIN_STAY_MS"] = "20000";
  auto paths = shipped_runtime();
  auto owned = supervise(paths);
  ASSERT_FALSE(owned.ok());
  EXPECT_EQ(owned.error(), "zyt started but never answered /api/health");
  // A runtime that is slow to answer is not a dead one. The child stays in the slot, so a later
  // call can still adopt it or find that it has ended.
  ASSERT_TRUE(slot() && slot()->child);
  EXPECT_EQ(records_.of_kind("runner.start_failed").back().fields,
            (base::Json{{"code", "never_healthy"}, {"os_error", nullptr}, {"ownership", "desktop_owned"}}));

  // Once it answers, a later call adopts it and leaves the slot as it is.
  auto serial = slot()->serial;
  server_.set_route(kHealthy, healthy_route());
  auto later = supervise(paths);
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(*later, RunnerOrigin::Adopted);
  EXPECT_EQ(slot()->serial, serial);

  // Unhealthy again and with its child ended, the slot no longer blocks a start, so the next call
  // goes on to the newly installed supervisor.
  server_.set_route(kHealthy, unhealthy_route());
  ASSERT_TRUE(port::kill_child(*slot()->child).ok());
  (void)port::wait_exit(*slot()->child);
  auto supervisor = install_supervisor(temp_ / "empty-bin");
  auto detached = supervise(paths);
  // Registered before the assertions, since a failed ASSERT leaves the test at once, and TearDown
  // cannot end a runner that has no child handle.
  if (auto runner = slot(); runner && runner->pid) end_at_teardown(*runner->pid);  // it stays
  ASSERT_FALSE(detached.ok());
  EXPECT_EQ(detached.error(), supervisor.string() + " started but never answered /api/health");
  ASSERT_TRUE(slot());
  EXPECT_EQ(slot()->ownership, Ownership::DesktopStartedDetached);
}

TEST_F(Supervisor, StartFailuresCarryTheSystemError) {
  auto broken = temp_ / "bin" / "zyt-supervisor";
  // The script exists and may be executed, so the search accepts it. Only the exec fails, with
  // ENOENT for the missing interpreter, and the error still names the script.
  testing_support::write_text(broken, "#!/nonexistent/interpreter\n");
  ::chmod(broken.c_str(), 0755);
  env_["PATH"] = (temp_ / "bin").string();
  auto detached = supervise(shipped_runtime());
  ASSERT_FALSE(detached.ok());
  EXPECT_EQ(detached.error(), "could not start " + broken.string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(records_.of_kind("runner.start_failed").back().fields,
            (base::Json{{"code", "supervisor_spawn_failed"}, {"os_error", 2}, {"ownership", "desktop_started_detached"}}));
  EXPECT_FALSE(slot());

  // No supervisor is found here any more, so the call falls back to the Python path that it is
  // given.
  env_["PATH"] = (temp_ / "empty-bin").string();
  auto python = temp_ / "python-file";
  // The file exists, so this is not the "not found" error. Without the execute bit the exec fails
  // with EACCES, which is 13.
  testing_support::write_text(python, "not a program");
  ::chmod(python.c_str(), 0644);
  auto owned = supervise(zyt::Paths{python, temp_.path()});
  ASSERT_FALSE(owned.ok());
  EXPECT_EQ(owned.error(), "could not start zyt: Permission denied (os error 13)");
  EXPECT_EQ(records_.of_kind("runner.start_failed").back().fields,
            (base::Json{{"code", "runner_spawn_failed"}, {"os_error", 13}, {"ownership", "desktop_owned"}}));
}

// The failure is reported as an error and does not stop the program. The ownership in the record
// shows how far the call came: "adopted" after a healthy probe, "unknown" when nothing had been
// decided yet.
TEST_F(Supervisor, PoisonedLockFailsWithItsText) {
  struct Case {
    bool healthy;
    const char* ownership;
  };
  for (const Case& c : {Case{true, "adopted"}, Case{false, "unknown"}}) {
    // A separate instance for each case, because TearDown still has to lock the slot of the shared
    // one.
    zyt::Zyt poisoned;
    poisoned.slot.poison();
    server_.set_route(kHealthy, c.healthy ? healthy_route() : unhealthy_route());
    auto origin = zyt::supervise_runner(poisoned, temp_ / "no-python", temp_.path(), options());
    ASSERT_FALSE(origin.ok());
    EXPECT_EQ(origin.error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(records_.of_kind("runner.start_failed").back().fields,
              (base::Json{{"code", "lock_poisoned"}, {"os_error", nullptr}, {"ownership", c.ownership}}));
  }
}

// Both calls find no healthy runtime, yet only one may start it. The other has to wait for that
// start and then report the same runtime.
TEST_F(Supervisor, TwoCallsNeverStartTwoRuntimes) {
  install_supervisor(temp_ / "empty-bin");
  become_healthy_when_started();
  env_["ZYT_STANDIN_DELAY_MS"] = "300";
  auto paths = shipped_runtime();
  // Starts out as a failure, so a thread that did not store its result would be noticed. Each
  // thread writes only its own variable, and both are read after the joins.
  base::Result<RunnerOrigin> first = base::fail("not run");
  base::Result<RunnerOrigin> second = base::fail("not run");
  std::thread a([&] { first = supervise(paths); });
  std::thread b([&] { second = supervise(paths); });
  a.join();
  b.join();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*first, RunnerOrigin::Adopted);
  EXPECT_EQ(*second, RunnerOrigin::Adopted);
  EXPECT_EQ(recorded_starts().size(), 1u);
  EXPECT_EQ(records_.of_kind("runner.started_detached").size(), 1u);
  EXPECT_EQ(slot()->ownership, Ownership::DesktopStartedDetached);
}

// A supervisor slower than the health wait: the second call waits for the first one's
// outcome within its own budget, and neither starts a second supervisor nor rotates the
// log that the first one writes.
TEST_F(Supervisor, SecondCallWaitsForTheStartUnderWay) {
  timings_.health_wait = std::chrono::milliseconds(1500);
  install_supervisor(temp_ / "empty-bin");
  become_healthy_when_started();
  // At 20000 ms against a health wait of 1500 ms, the supervisor cannot become healthy in time, so
  // the first call is sure to fail.
  env_["ZYT_STANDIN_DELAY_MS"] = "20000";
  auto paths = shipped_runtime();
  base::Result<RunnerOrigin> first = base::fail("not run");
  base::Result<RunnerOrigin> second = base::fail("not run");
  std::chrono::steady_clock::duration second_took{};
  std::thread a([&] { first = supervise(paths); });
  // The second call comes once the first one's supervisor is running.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits for the start to be recorded, so the second call is sure to come in the middle of it.
  // The 30 second limit keeps a start that fails from hanging the test.
  while (recorded_starts().empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::thread b([&] {
    auto called = std::chrono::steady_clock::now();
    second = supervise(paths);
    // Taken inside the thread, so it covers only the second call and not the time before it was
    // made.
    second_took = std::chrono::steady_clock::now() - called;
  });
  a.join();
  b.join();
  if (auto runner = slot(); runner && runner->pid) end_at_teardown(*runner->pid);
  auto supervisor = temp_ / "empty-bin" / "zyt-supervisor";
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), supervisor.string() + " started but never answered /api/health");
  ASSERT_FALSE(second.ok());
  // The second call passes on the outcome of the first and adds no failure record of its own.
  EXPECT_EQ(second.error(), first.error());
  EXPECT_EQ(recorded_starts().size(), 1u);
  EXPECT_EQ(records_.of_kind("runner.started_detached").size(), 1u);
  EXPECT_EQ(records_.of_kind("runner.start_failed").size(), 1u) << "the failure is recorded once";
  EXPECT_FALSE(std::filesystem::exists(log_folder() / "supervisor-desktop.prev.log"));
  // It ends with the first call's wait, not after a wait of its own that follows it.
  EXPECT_LT(second_took, timings_.health_wait + timings_.probe_timeout + std::chrono::milliseconds(1000));
}

// The manual clock moves only as the wait sleeps, so the 25 seconds pass at once and the timing
// can be checked exactly.
TEST_F(Supervisor, WaitGivesUpAtTheDeadline) {
  base::ManualClock manual;
  auto waiting = options();
  waiting.clock = manual.clock();
  waiting.timings.health_wait = std::chrono::seconds(25);
  waiting.timings.health_poll = std::chrono::milliseconds(400);
  waiting.timings.probe_timeout = std::chrono::milliseconds(50);
  auto start = manual.clock().monotonic();
  // A true result means that the wait gave up; false, as at the end of this test, means that the
  // runtime answered.
  EXPECT_TRUE(zyt::wait_until_healthy(waiting));
  // The probe at 24.8 s is still inside the limit, and the 400 ms sleep after it ends at 25.2 s,
  // past the deadline. That makes 63 sleeps of 400 ms, or 25200 ms.
  EXPECT_EQ(manual.clock().monotonic() - start, std::chrono::milliseconds(25200));
  // 63 probes: at 0, 0.4 s, ..., 24.8 s.
  EXPECT_EQ(server_.requests().size(), 63u);
  server_.set_route(kHealthy, healthy_route());
  EXPECT_FALSE(zyt::wait_until_healthy(waiting));
}

}  // namespace

namespace {

// A record should name the program without giving away personal folder names. The home folder
// becomes "~", and parts such as ".local" and "my tools" become "_", so /home/ada/.local/bin is
// written as ~/_/bin. A file name with a space is given as "unknown", and so is the folder of a
// bare name.
TEST(RunnerExeIdentity, NamesAndFoldersFitForARecord) {
  auto env = base::fixed_env({{"HOME", "/home/ada"}});
  struct Case {
    std::filesystem::path program;
    base::Json identity;
  };
  for (const Case& c : {
           Case{"/home/ada/.local/bin/zyt-supervisor", {{"exe_name", "zyt-supervisor"}, {"exe_dir", "~/_/bin"}}},
           Case{"/opt/orvantide/python/bin/python3", {{"exe_name", "python3"}, {"exe_dir", "/opt/orvantide/python/bin"}}},
           Case{"/home/ada/my tools/zyt supervisor", {{"exe_name", "unknown"}, {"exe_dir", "~/_"}}},
           Case{"zyt-supervisor", {{"exe_name", "zyt-supervisor"}, {"exe_dir", "unknown"}}},
       }) {
    EXPECT_EQ(zyt::runner_exe_identity(c.program, env), c.identity) << c.program;
  }
}

}  // namespace
