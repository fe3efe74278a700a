/*
 * Brings the runtime up at launch, reports the outcome as events, watches the runner's health and
 * lets go of it at exit. The launch code, the monitor and the release share the runner through the
 * slot in Zyt and touch it only under its lock. The monitor drops that lock while it probes, and
 * uses the runner's serial to tell afterwards whether the same runner is still there.
 */
#include "zyt/lifecycle.h"

#include "base/thread.h"
#include "zyt/endpoint.h"
#include "zyt/records.h"
#include "zyt/supervisor.h"
#include "zyt/token.h"

namespace zyt {

base::OrderedJson runner_state_payload(const base::Result<RunnerOrigin>& outcome) {
  if (outcome) return {{"ok", true}, {"origin", std::string(origin_text(*outcome))}};
  return {{"ok", false}, {"error", outcome.error()}};
}

void start_runtime_at_launch(Zyt& zyt, const Paths& paths, const EmitEvent& emit,
                             const std::function<void()>& start_monitor, const Options& options) {
  auto outcome = supervise_runner(zyt, paths.interpreter, paths.source_dir, options);
  if (emit) emit(kZytStateEvent, base::json_text(runner_state_payload(outcome)));
  // The monitor starts even after a failed launch: its ticks return at once while the slot is
  // empty, and begin to count when a later command fills it.
  if (start_monitor) start_monitor();
  if (outcome) autostart_komorebi(emit, options);
}

// Both paths end in a single emit: `value` stays empty on each failure, and the failure text is
// then printed and turned into the payload.
void autostart_komorebi(const EmitEvent& emit, const Options& options) {
  std::optional<base::JsonText> value;
  std::string failure_text;
  auto token = read_runtime_token(environment_of(options));
  if (!token) {
    failure_text = token.error();
  } else {
    RuntimeCall call;
    call.method = "POST";
    call.route = kKomorebiRoute;
    call.token = *token;
    call.body = "{}";
    call.json_body = true;
    call.timeout = options.timings.runtime_call_timeout;
    auto answer = call_runtime(call, options);
    if (auto* failure = std::get_if<RuntimeFailure>(&answer)) {
      failure_text = describe_http_failure(*failure, "start komorebi at launch", "komorebi autostart");
    } else if (auto read = read_json_answer(std::get<http::Response>(answer))) {
      value = std::move(*read);
    } else {
      failure_text = read.error();
    }
  }
  if (!value) {
    if (options.print_error) options.print_error("[desktop] komorebi autostart: " + failure_text + "\n");
    value = base::json_text(base::OrderedJson{{"ok", false}, {"detail", failure_text}});
  }
  if (emit) emit(kKomorebiStateEvent, std::move(*value));
}

// Works in two locked steps with the probe between them. The first step copies what the record
// needs, because the runner may be replaced or released while the lock is open.
void monitor_tick(Zyt& zyt, const Options& options) {
  std::uint32_t ticks = 0;
  std::string ownership;
  std::optional<std::uint32_t> pid;
  std::uint64_t serial = 0;
  {
    auto guard = zyt.slot.lock();
    if (guard.poisoned() || !*guard) return;
    Runner& runner = **guard;
    runner.monitor_ticks += 1;
    if (runner.child) {
      auto exited = port::check_exit(*runner.child);
      // The outer test is for a check that worked, the inner one for a child that has really
      // ended; a failed check records nothing and is tried again at the next tick.
      if (exited && *exited) record_runner_exit(options.records, runner, **exited);
    }
    ticks = runner.monitor_ticks;
    ownership = ownership_text(runner.ownership);
    pid = runner.pid;
    serial = runner.serial;
  }
  // Ticks are counted per runner, so with the default 5 s interval a runner is probed at ticks 6,
  // 12 and so on, about every 30 s.
  if (ticks % kTicksPerProbe != 0) return;

  bool healthy = probe_health(options);

  auto guard = zyt.slot.lock();
  if (guard.poisoned() || !*guard) return;
  Runner& runner = **guard;
  // The result describes the runner that was probed; one that has taken its place in
  // the meantime learns its own health at its own probe.
  if (runner.serial != serial) return;
  if (runner.last_health == healthy) return;
  // Chosen before last_health is overwritten, since it depends on the earlier value. After a
  // healthy result, a second healthy one writes nothing and an unhealthy one writes
  // runner.health_changed.
  const char* kind = runner.last_health ? "runner.health_changed" : "runner.health_observed";
  runner.last_health = healthy;
  // The ownership and pid copied before the probe still belong to this runner, as the serial
  // matched.
  base::Json fields = {{"ownership", ownership},
                       {"pid", pid ? base::Json(*pid) : base::Json(nullptr)},
                       {"healthy", healthy},
                       {"evidence", "health_probe"},
                       {"port", options.port}};
  if (options.records.rate_limited) options.records.rate_limited(kind, std::move(fields));
}

void runner_monitor_loop(Zyt& zyt, const Options& options, const std::function<bool()>& keep_going) {
  while (keep_going()) {
    // `keep_going` is asked before the sleep, so a stop that comes during the sleep still lets one
    // more tick run.
    options.clock.sleep(options.timings.monitor_tick);
    monitor_tick(zyt, options);
  }
}

bool spawn_runner_monitor(std::shared_ptr<Zyt> zyt, Options options) {
  if (!zyt) return false;
  bool started = false;
  // The thread is detached and may outlive the caller, so the lambda owns its state and options
  // and refers to nothing in this frame.
  base::spawn_thread(
      "runner-monitor",
      [zyt = std::move(zyt), options = std::move(options)] {
        runner_monitor_loop(*zyt, options, [] { return true; });
      },
      0, &started)
      .detach();
  return started;
}

void release_runner(Zyt& zyt, const Options& options) {
  auto guard = zyt.slot.lock();
  if (guard.poisoned() || !*guard) return;
  Runner& runner = **guard;
  base::Json fields = {{"pid", runner.pid ? base::Json(*runner.pid) : base::Json(nullptr)}, {"terminated", false}};
  // Written before the reset, which destroys the runner that `runner` refers to.
  record_runner_event(options.records, "runner.released", ownership_text(runner.ownership), std::move(fields));
  // Dropping the child's handle neither ends nor waits for the process.
  guard->reset();
}

}  // namespace zyt
