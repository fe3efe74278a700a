/*
 * Drives the launch sequence, the komorebi autostart, the health monitor and the release of a
 * runner; launch, monitor and release meet in the runner slot of a zyt::Zyt. Callbacks of the
 * fixture collect what is emitted and printed, records_ collects the records, and server_ plays
 * the runtime. To test the monitor, a slot is prepared, ticks are run, and then the slot, the
 * requests and the records are read. Where many ticks are needed, a manual clock keeps the waits
 * from taking real time.
 */
#include "zyt/lifecycle.h"

#include <signal.h>

#include <thread>

#include "diagnostics/journal_fixture.h"
#include "zyt_fixture.h"

namespace {

using namespace zyt_testing;

constexpr const char* kKomorebi = "POST /api/komorebi/autostart";

// One emitted event. The parsed form gives access to single fields, while the sent text is kept
// because key order has to be checked there.
struct Emitted {
  std::string name;
  base::Json payload;
  std::string text;  // the payload as sent
};

class Lifecycle : public RuntimeTest {
 public:
  Lifecycle() { write_token(R"({"token":"tok-9"})"); }

  zyt::EmitEvent emitter() {
    return [this](std::string name, base::JsonText payload) {
      std::lock_guard<std::mutex> lock(mutex_);
      emitted_.push_back({std::move(name), base::Json::parse(payload.text), payload.text});
      order_.push_back("emit " + emitted_.back().name);
    };
  }
  zyt::Options printing_options() {
    auto printing = options();
    printing.print_error = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      printed_.emplace_back(line);
    };
    return printing;
  }
  std::vector<base::Json> komorebi_requests() const {
    std::vector<base::Json> found;
    for (const auto& request : server_.requests()) {
      if (request["path"] == "/api/komorebi/autostart") found.push_back(request);
    }
    return found;
  }
  std::optional<zyt::Runner> slot() { return *zyt_.slot.lock(); }

  std::mutex mutex_;
  std::vector<Emitted> emitted_;
  std::vector<std::string> printed_;
  // Emits and the monitor's start share this list, because their order across the two callbacks is
  // what the launch test checks.
  std::vector<std::string> order_;
  zyt::Zyt zyt_;
};

TEST_F(Lifecycle, LaunchThatCannotBringTheRuntimeUp) {
  bool monitor_started = false;
  // With no health route and no bundled files, ensure fails. The monitor starts all the same, but
  // the komorebi autostart is skipped, and the failure goes out as an event, not as a printed
  // line.
  zyt::start_runtime_at_launch(zyt_, zyt::Paths{temp_ / "none", temp_ / "none"}, emitter(),
                               [&] { monitor_started = true; }, printing_options());
  ASSERT_EQ(emitted_.size(), 1u);
  EXPECT_EQ(emitted_[0].name, "zyt://state");
  EXPECT_EQ(emitted_[0].text,
            base::to_compact(base::OrderedJson{{"ok", false}, {"error", "bundled python not found at " + (temp_ / "none").string()}}))
      << "keys in their declared order";
  EXPECT_TRUE(monitor_started);
  EXPECT_TRUE(komorebi_requests().empty());
  EXPECT_TRUE(printed_.empty());
}

TEST_F(Lifecycle, LaunchThatAdoptsThenAutostartsKomorebi) {
  server_.set_route(kHealthy, healthy_route());
  server_.set_route(kKomorebi, {{"body_json", {{"started", true}, {"windows", 3}}}});
  zyt::start_runtime_at_launch(zyt_, zyt::Paths{temp_ / "none", temp_ / "none"}, emitter(),
                               [&] { order_.push_back("monitor"); }, printing_options());
  // The state event comes before the monitor and the autostart comes last; all three have happened
  // by the time the launch call returns.
  EXPECT_EQ(order_, (std::vector<std::string>{"emit zyt://state", "monitor", "emit komorebi://state"}));
  EXPECT_EQ(emitted_[0].text, R"({"ok":true,"origin":"Adopted"})");
  EXPECT_EQ(emitted_[1].text, R"({"started":true,"windows":3})");
  auto sent = komorebi_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["headers"]["x-zyt-token"], "tok-9");
  EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(sent[0]["body"], "{}");
  EXPECT_TRUE(printed_.empty());
}

TEST_F(Lifecycle, KomorebiFailuresArePrintedAndEmitted) {
  struct Case {
    std::string name;
    std::optional<base::Json> rule;  // none: no token file
    std::string detail;              // whole text, or a beginning that ends in "..."
  };
  const std::vector<Case> cases = {
      {"no token", std::nullopt, "zyt token not found at ..."},
      {"not json", base::Json{{"body", "komorebi is up"}}, "zyt answered with something unreadable: ..."},
      {"refused", base::Json{{"status", 500}, {"body", "no komorebi.exe"}},
       "zyt refused the komorebi autostart request (HTTP 500): no komorebi.exe"},
      {"too old", base::Json{{"status", 404}},
       "this machine's zyt is too old to start komorebi at launch (HTTP 404: it has no komorebi autostart routes). "
       "Update it \u2014 `zyt doctor` will also say whether it is tracking the right repo \u2014 then try again."},
      {"hung up", base::Json{{"close", true}}, "no running zyt answered: ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emitted_.clear();
    printed_.clear();
    if (c.rule) {
      write_token(R"({"token":"tok-9"})");
      server_.set_route(kKomorebi, *c.rule);
    } else {
      // Takes away the file the constructor wrote; the cases with a rule write it again, so they
      // do not depend on the order of the table.
      std::filesystem::remove(home_ / ".rarevi" / "zyt-token.json");
    }
    zyt::autostart_komorebi(emitter(), printing_options());
    ASSERT_EQ(emitted_.size(), 1u);
    EXPECT_EQ(emitted_[0].name, "komorebi://state");
    ASSERT_EQ(emitted_[0].payload.size(), 2u);
    EXPECT_EQ(emitted_[0].text.rfind(R"({"ok":false,"detail":)", 0), 0u) << emitted_[0].text;
    std::string detail = emitted_[0].payload["detail"];
    if (c.detail.substr(c.detail.size() - 3) == "...") {
      EXPECT_EQ(detail.rfind(c.detail.substr(0, c.detail.size() - 3), 0), 0u) << detail;
    } else {
      EXPECT_EQ(detail, c.detail);
    }
    EXPECT_EQ(printed_, (std::vector<std::string>{"[desktop] komorebi autostart: " + detail + "\n"}));
  }
}

TEST_F(Lifecycle, MonitorProbesEverySixthTickAndRecordsChanges) {
  base::ManualClock manual;
  auto monitoring = options();
  monitoring.clock = manual.clock();
  monitoring.timings.monitor_tick = std::chrono::seconds(5);
  server_.set_route(kHealthy, healthy_route());
  *zyt_.slot.lock() = zyt::make_runner(zyt::Ownership::DesktopStartedDetached, 321, std::nullopt);

  auto began = manual.clock().monotonic();
  auto run_ticks = [&](int ticks) {
    // The condition is asked before each tick: with 5 it says yes five times, then no. The tick
    // count lives in the runner, not in the loop, so a run of 5 and a run of 1 together reach tick
    // 6.
    int left = ticks;
    zyt::runner_monitor_loop(zyt_, monitoring, [&] { return left-- > 0; });
  };
  run_ticks(5);
  EXPECT_TRUE(server_.requests().empty());
  run_ticks(1);  // tick 6, 30 s into the runner's life
  EXPECT_EQ(server_.requests().size(), 1u);
  run_ticks(6);  // tick 12: still healthy, nothing new to say
  EXPECT_EQ(server_.requests().size(), 2u);
  server_.set_route(kHealthy, unhealthy_route());
  run_ticks(6);  // tick 18: down

  auto health = records_.all();
  // Three probes give two records: the first result is written, the second equals it and stays
  // silent, the third differs.
  ASSERT_EQ(health.size(), 2u);
  EXPECT_EQ(health[0].kind, "runner.health_observed");
  EXPECT_EQ(health[0].channel, "rate_limited");
  EXPECT_EQ(health[0].fields, (base::Json{{"ownership", "desktop_started_detached"},
                                          {"pid", 321},
                                          {"healthy", true},
                                          {"evidence", "health_probe"},
                                          {"port", server_.port()}}));
  EXPECT_EQ(health[1].kind, "runner.health_changed");
  EXPECT_EQ(health[1].fields["healthy"], false);
  EXPECT_EQ(slot()->monitor_ticks, 18u);
  EXPECT_EQ(slot()->last_health, false);
  // 18 ticks of 5 s make 90 s on the manual clock, which shows that the loop waits by the clock in
  // its options.
  EXPECT_EQ(manual.clock().monotonic() - began, std::chrono::seconds(90));
}

TEST_F(Lifecycle, MonitorSkipsAnEmptyOrPoisonedSlot) {
  server_.set_route(kHealthy, healthy_route());
  for (int tick = 0; tick < 6; ++tick) zyt::monitor_tick(zyt_, options());
  zyt::Zyt poisoned;
  *poisoned.slot.lock() = zyt::make_runner(zyt::Ownership::Adopted, std::nullopt, std::nullopt);
  poisoned.slot.poison();
  for (int tick = 0; tick < 6; ++tick) zyt::monitor_tick(poisoned, options());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(records_.all().empty());
  // The slot can still be read after poisoning; a count of 0 shows that the tick gave up before it
  // counted.
  EXPECT_EQ(poisoned.slot.lock()->value().monitor_ticks, 0u);
}

TEST_F(Lifecycle, MonitorNotesAnOwnedChildsExitOnce) {
  auto child = ended_child(9);
  *zyt_.slot.lock() = zyt::make_runner(zyt::Ownership::DesktopOwned, port::child_pid(child), child);
  // exit_recorded in the slot keeps the second and third tick from writing the exit again. Three
  // ticks stay short of the sixth, so no probe is involved.
  for (int tick = 0; tick < 3; ++tick) zyt::monitor_tick(zyt_, options());
  auto exits = records_.of_kind("runner.exited");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].fields["exit_code"], 9);
  ASSERT_TRUE(slot());
  EXPECT_TRUE(slot()->exit_recorded);
}

TEST_F(Lifecycle, HealthProbedForOneRunnerIsNotStoredOnItsSuccessor) {
  server_.set_route(kHealthy, {{"status", 200}, {"delay_ms", 200}});
  auto first = zyt::make_runner(zyt::Ownership::Adopted, std::nullopt, std::nullopt);
  // The next tick is then the sixth, so a single call probes.
  first.monitor_ticks = 5;
  *zyt_.slot.lock() = first;
  std::thread tick([&] { zyt::monitor_tick(zyt_, options()); });
  // Once the probe is on its way, the runner is let go of and another takes its place.
  while (server_.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // This works only while the tick leaves the slot unlocked during its probe; otherwise the
  // release would wait for the answer, and the result would be stored on the first runner.
  zyt::release_runner(zyt_, options());
  *zyt_.slot.lock() = zyt::make_runner(zyt::Ownership::DesktopStartedDetached, 555, std::nullopt);
  tick.join();
  // The probe did succeed, so a result stored without checking whose it is would show up here.
  EXPECT_FALSE(slot()->last_health);
  EXPECT_TRUE(records_.of_kind("runner.health_observed").empty());
}

TEST_F(Lifecycle, ReleaseLetsGoOnceAndTheRuntimeLivesOn) {
  auto child = sleeping_child();
  auto pid = port::child_pid(child);
  // Release leaves the process running, so the test has to see to its end.
  end_at_teardown(pid);
  *zyt_.slot.lock() = zyt::make_runner(zyt::Ownership::DesktopOwned, pid, child);
  // The test drops its own handle, so that release gives up the one in the slot with no other left
  // here to keep the child.
  child = port::Child{};
  zyt::release_runner(zyt_, options());
  zyt::release_runner(zyt_, options());
  auto released = records_.of_kind("runner.released");
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].channel, "ordinary");
  EXPECT_EQ(released[0].fields, (base::Json{{"pid", pid}, {"terminated", false}, {"ownership", "desktop_owned"}}));
  EXPECT_FALSE(slot());
  // Signal 0 is not delivered; it only asks whether the process exists.
  EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0) << "the runtime keeps running";

  *zyt_.slot.lock() = zyt::make_runner(zyt::Ownership::Adopted, std::nullopt, std::nullopt);
  zyt_.slot.poison();
  zyt::release_runner(zyt_, options());
  EXPECT_EQ(records_.of_kind("runner.released").size(), 1u);
}

TEST_F(Lifecycle, MonitorThreadOwnsTheStateItWatches) {
  server_.set_route(kHealthy, healthy_route());
  // The product's monitor never ends, so what it records into outlives the test.
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> kinds;
  };
  auto seen = std::make_shared<Seen>();
  auto zyt = std::make_shared<zyt::Zyt>();
  *zyt->slot.lock() = zyt::make_runner(zyt::Ownership::Adopted, std::nullopt, std::nullopt);
  auto monitoring = options();
  // Captures the shared pointer by value and not the fixture, which is destroyed while the thread
  // still runs.
  monitoring.records.rate_limited = [seen](std::string_view kind, base::Json) {
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->kinds.emplace_back(kind);
  };
  ASSERT_TRUE(zyt::spawn_runner_monitor(zyt, monitoring));
  // The registry that owned the state is gone (the end of the process): the monitor's
  // ticks must still find it.
  std::weak_ptr<zyt::Zyt> watched = zyt;
  // Drops the test's own share; watched does not count as one, so if it has not expired, the
  // monitor must hold another.
  zyt.reset();
  EXPECT_FALSE(watched.expired()) << "the monitor keeps its own share of the state";
  auto first_kind = [&] {
    std::lock_guard<std::mutex> lock(seen->mutex);
    return seen->kinds.empty() ? std::string() : seen->kinds.front();
  };
  for (int i = 0; i < 20000 && first_kind().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(first_kind(), "runner.health_observed");
}

}  // namespace

namespace {

TEST_F(Lifecycle, MonitorRecordsAreRateLimitedInTheJournal) {
  diagnostics_testing::TestJournal journal;
  base::ManualClock manual;
  auto monitoring = options();
  monitoring.clock = manual.clock();
  // Sends the monitor's records to a journal store, where the limit is applied.
  monitoring.records = zyt::store_records(journal.store);
  *zyt_.slot.lock() = zyt::make_runner(zyt::Ownership::Adopted, std::nullopt, std::nullopt);
  constexpr int kFlips = 25;
  for (int probe = 0; probe < kFlips; ++probe) {
    // Even probes are healthy and odd ones are not, so from the second on each result is a change.
    bool healthy = probe % 2 == 0;
    server_.set_route(kHealthy, healthy ? healthy_route() : unhealthy_route());
    int ticks = zyt::kTicksPerProbe;
    zyt::runner_monitor_loop(zyt_, monitoring, [&] { return ticks-- > 0; });
    EXPECT_EQ(slot()->last_health, healthy) << "the slot follows every flip";
  }
  std::vector<std::string> kinds;
  for (const auto& record : journal.records()) kinds.push_back(record["kind"]);
  std::vector<std::string> expected{"runner.health_observed"};
  // Of 25 results, 20 are kept: one observed and 19 changed. The other five leave a single marker
  // between them.
  for (int i = 1; i < 20; ++i) expected.push_back("runner.health_changed");
  expected.push_back("diagnostics.rate_limited");
  EXPECT_EQ(kinds, expected);
  auto marker = journal.records().back();
  EXPECT_EQ(marker["source"], "runner");
  EXPECT_EQ(marker["limit"], 20);
  EXPECT_EQ(journal.records().front()["component"], "runner");
}

}  // namespace
