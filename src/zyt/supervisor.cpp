/*
 * Decides on each call whether to adopt a runtime that answers its health probe or to start one.
 * supervise_runner probes first; on a miss, the start gate in zyt.start lets one caller through to
 * start_runtime, while others wait in await_other_start for its published outcome. start_runtime
 * takes the slot lock, clears a stale runner and hands the held guard to start_detached or
 * start_owned, which spawns, fills the slot, drops the guard and then waits for health. The start
 * mutex and the slot lock are never held together, and neither is held during the health wait.
 */
#include "zyt/supervisor.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "port/process.h"
#include "zyt/endpoint.h"
#include "zyt/path_list.h"
#include "zyt/records.h"

namespace zyt {
namespace {

using SlotGuard = base::Lockable<std::optional<Runner>>::Guard;
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

constexpr std::string_view kSupervisorArgument = "--no-browser";
constexpr std::string_view kLogFileName = "supervisor-desktop.log";
constexpr std::string_view kPreviousLogFileName = "supervisor-desktop.prev.log";
constexpr std::string_view kRuntimeFolderName = ".zyt";

// The error number in a text of the form "... (os error N)".
std::optional<std::int32_t> os_error_in(const std::string& text) {
  constexpr std::string_view kMarker = "(os error ";
  auto at = text.rfind(kMarker);
  if (at == std::string::npos) return std::nullopt;
  try {
    // stol stops at the closing bracket: "denied (os error 13)" leaves "13)", which gives 13. Text
    // with no number there, or one too big for a long, throws and becomes nullopt.
    return static_cast<std::int32_t>(std::stol(text.substr(at + kMarker.size())));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

base::Result<RunnerOrigin> adopt(Zyt& zyt, const Options& options) {
  auto guard = zyt.slot.lock();
  if (guard.poisoned()) {
    record_start_failed(options.records, ownership_text(Ownership::Adopted), "lock_poisoned", std::nullopt);
    return base::fail(std::string(kPoisonedLock));
  }
  // A filled slot stays as it is, even one holding a runtime the shell started itself.
  if (!*guard) *guard = make_runner(Ownership::Adopted, std::nullopt, std::nullopt);
  base::Json fields = {{"evidence", "health_probe"}, {"port", options.port}, {"pid", "unknown"}};
  record_runner_event(options.records, "runner.adopted", ownership_text(Ownership::Adopted), std::move(fields));
  return RunnerOrigin::Adopted;
}

// Waits for the started runtime and reports how that went.
base::Result<RunnerOrigin> await_health(const Options& options, Ownership ownership, std::uint32_t pid,
                                        const std::string& never_text) {
  auto started = options.clock.monotonic();
  std::string_view owner = ownership_text(ownership);
  // A timeout leaves the process alone and its runner in the slot; the next call that finds the
  // runtime down judges that runner in start_runtime.
  if (wait_until_healthy(options)) {
    record_start_failed(options.records, owner, "never_healthy", std::nullopt);
    return base::fail(never_text);
  }
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(options.clock.monotonic() - started);
  record_runner_event(options.records, "runner.healthy", owner, {{"pid", pid}, {"wait_ms", waited.count()}});
  return ownership == Ownership::DesktopOwned ? RunnerOrigin::Spawned : RunnerOrigin::Adopted;
}

// Both streams begin as null targets, so an early return that sets only the outcome word discards
// the supervisor's output and does not stop the start.
struct SupervisorLog {
  std::string outcome;
  port::StreamTarget output = port::StreamTarget::null();
  port::StreamTarget error = port::StreamTarget::null();
};

// Rotates and opens the supervisor log, which takes both of the supervisor's output
// streams. Fails only when the log's second handle can't be made.
base::Result<SupervisorLog> prepare_supervisor_log(const base::Env& env) {
  SupervisorLog log;
  auto profile = user_profile(env);
  if (!profile) {
    log.outcome = kLogNoHome;
    return log;
  }
  std::filesystem::path folder = *profile / kRuntimeFolderName;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    log.outcome = kLogNoDir;
    return log;
  }
  std::filesystem::path file = folder / kLogFileName;
  auto size = std::filesystem::file_size(file, error);
  if (error) {
    log.outcome = kLogFresh;
  } else if (size == 0) {
    log.outcome = kLogEmpty;
  } else {
    // On POSIX this replaces the earlier .prev file, so one older log is kept. Empty files are not
    // rotated, as that would replace a useful older log with nothing.
    std::filesystem::rename(file, folder / kPreviousLogFileName, error);
    log.outcome = error ? kLogRotateFailed : kLogRotated;
  }
  auto opened = port::open_output_file(file);
  if (!opened) {
    log.outcome = kLogCreateFailed;
    return log;
  }
  auto second = port::duplicate_file(**opened);
  if (!second) return base::fail(second.error());
  log.output = port::StreamTarget::to_file(*second);
  log.error = port::StreamTarget::to_file(*opened);
  return log;
}

base::Result<RunnerOrigin> start_detached(std::optional<SlotGuard>& guard,
                                          const std::filesystem::path& supervisor, const Options& options) {
  base::Env env = environment_of(options);
  port::SpawnRequest request;
  request.program = supervisor;
  request.arguments = {std::string(kSupervisorArgument)};
  request.base_environment = options.environment;
  // PATH is the value start_runtime searched. PYTHONHOME and PYTHONPATH carry no value here,
  // unlike in start_owned, where PYTHONPATH points at the shipped sources.
  request.environment_changes = EnvironmentChanges{
      {"PATH", child_path_env(env)}, {"PYTHONHOME", std::nullopt}, {"PYTHONPATH", std::nullopt}};
  request.standard_input = port::StreamTarget::null();
  request.detached = true;

  auto log = prepare_supervisor_log(env);
  if (!log) return base::fail(log.error());
  request.standard_output = log->output;
  request.standard_error = log->error;

  constexpr Ownership kOwnership = Ownership::DesktopStartedDetached;
  auto started = port::spawn_process(request);
  // start_runtime emptied the slot and it is filled only after a successful spawn, so this return
  // leaves it empty.
  if (auto* failure = std::get_if<port::SpawnError>(&started)) {
    record_start_failed(options.records, ownership_text(kOwnership), "supervisor_spawn_failed", failure->os_error);
    return base::fail("could not start " + supervisor.string() + ": " + failure->text);
  }
  std::uint32_t pid = std::get<port::Spawned>(started).pid;
  **guard = make_runner(kOwnership, pid, std::nullopt);
  // Released before the health wait, which can be long; request_safe_restart and other calls need
  // the slot in the meantime.
  guard.reset();

  base::Json fields = runner_exe_identity(supervisor, env);
  fields["pid"] = pid;
  fields["log"] = log->outcome;
  record_runner_event(options.records, "runner.started_detached", ownership_text(kOwnership), std::move(fields));
  return await_health(options, kOwnership, pid, supervisor.string() + " started but never answered /api/health");
}

base::Result<RunnerOrigin> start_owned(std::optional<SlotGuard>& guard, const std::filesystem::path& python,
                                       const std::filesystem::path& source_dir, const Options& options) {
  constexpr Ownership kOwnership = Ownership::DesktopOwned;
  std::error_code error;
  if (!std::filesystem::is_regular_file(python, error)) {
    record_start_failed(options.records, ownership_text(kOwnership), "bundled_python_missing", std::nullopt);
    return base::fail("bundled python not found at " + python.string());
  }
  base::Env env = environment_of(options);
  port::SpawnRequest request;
  request.program = python;
  request.arguments = {"-m", "zyt._supervisor", std::string(kSupervisorArgument)};
  request.working_folder = source_dir;
  request.base_environment = options.environment;
  request.environment_changes = EnvironmentChanges{{"PYTHONPATH", (source_dir / "src").string()},
                                                   {"PYTHONHOME", std::nullopt},
                                                   {"PATH", child_path_env(env)}};
  std::optional<std::filesystem::path> cache;
  if (auto profile = user_profile(env)) {
    auto folder = *profile / kRuntimeFolderName / "pycache";
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error)) cache = folder;
  }
  // PYTHONPYCACHEPREFIX sends Python's bytecode to that folder; without a usable one, writing
  // bytecode is turned off. Either way none lands among the shipped sources.
  if (cache) {
    request.environment_changes["PYTHONPYCACHEPREFIX"] = cache->string();
  } else {
    request.environment_changes["PYTHONDONTWRITEBYTECODE"] = "1";
  }
  request.standard_input = port::StreamTarget::null();
  // A session of its own: the runtime outlives the shell and its terminal.
  request.new_session = true;

  auto started = port::spawn_process(request);
  if (auto* failure = std::get_if<port::SpawnError>(&started)) {
    record_start_failed(options.records, ownership_text(kOwnership), "runner_spawn_failed", failure->os_error);
    return base::fail("could not start zyt: " + failure->text);
  }
  auto& spawned = std::get<port::Spawned>(started);
  // The child handle goes into the slot along with the pid: it is what lets a later start_runtime
  // tell a running child from one that has exited.
  std::uint32_t pid = spawned.pid;
  **guard = make_runner(kOwnership, pid, spawned.child);
  guard.reset();

  base::Json fields = runner_exe_identity(python, env);
  fields["pid"] = pid;
  record_runner_event(options.records, "runner.spawned", ownership_text(kOwnership), std::move(fields));
  return await_health(options, kOwnership, pid, "zyt started but never answered /api/health");
}

// The part of a call that finds the runtime down: clears what the slot no longer
// describes, then starts a runtime. Runs with the start gate held.
base::Result<RunnerOrigin> start_runtime(Zyt& zyt, const std::filesystem::path& python,
                                         const std::filesystem::path& source_dir, const Options& options) {
  // An optional, so that the start functions can drop the lock early through the reference; on the
  // other returns its destructor does it.
  std::optional<SlotGuard> guard;
  guard.emplace(zyt.slot.lock());
  if (guard->poisoned()) {
    record_start_failed(options.records, kUnknownOwnership, "lock_poisoned", std::nullopt);
    return base::fail(std::string(kPoisonedLock));
  }
  std::optional<Runner>& slot = **guard;
  // A runner without a child was adopted or started detached. There is no handle to inspect, and
  // the failed health probe already counts it as down, so the slot is cleared.
  if (slot && !slot->child) {
    slot.reset();
  } else if (slot) {
    std::string_view owner = ownership_text(slot->ownership);
    auto exited = port::check_exit(*slot->child);
    if (!exited) {
      record_start_failed(options.records, owner, "inspect_failed", os_error_in(exited.error()));
      return base::fail("could not inspect zyt supervisor: " + exited.error());
    }
    // An empty status means the child still runs. It may hold active sessions, so it stays in the
    // slot and no second runtime is started.
    if (!*exited) {
      record_start_failed(options.records, owner, "busy_not_responding", std::nullopt);
      return base::fail(std::string(kBusyNotResponding));
    }
    record_runner_exit(options.records, *slot, **exited);
    slot.reset();
  }

  base::Env env = environment_of(options);
  // The shipped runtime is used only when no supervisor is found, not when a found one fails to
  // start.
  if (auto supervisor = find_on_path(child_path_env(env), port::kSupervisorFileName)) {
    return start_detached(guard, *supervisor, options);
  }
  return start_owned(guard, python, source_dir, options);
}

// Publishes the outcome of the start this call ran, also when it ended by an exception,
// and wakes the calls waiting for it.
class StartTurn {
 public:
  explicit StartTurn(StartInProgress& start) : start_(start) {}
  StartTurn(const StartTurn&) = delete;
  StartTurn& operator=(const StartTurn&) = delete;
  ~StartTurn() {
    std::lock_guard<std::mutex> lock(start_.mutex);
    start_.running = false;
    start_.finished += 1;
    // No outcome means start_runtime threw; the waiters then get the poisoned-lock failure rather
    // than an older start's result.
    start_.last_outcome = outcome ? *outcome : base::Result<RunnerOrigin>(base::fail(std::string(kPoisonedLock)));
    start_.ended.notify_all();
  }
  std::optional<base::Result<RunnerOrigin>> outcome;

 private:
  StartInProgress& start_;
};

// The longest a call is meant to take: its first probe, the wait for health and the last
// probe that the wait lets run to its end, and one pause between probes.
base::Duration call_budget(const Timings& timings) {
  // With a probe timeout of 2 s, a health wait of 30 s and a poll of 0.5 s this gives 2 + 30 + 2 +
  // 0.5 = 34.5 s.
  return timings.probe_timeout + timings.health_wait + timings.probe_timeout + timings.health_poll;
}

// A second call while another start runs: waits for that start's outcome, within this
// call's own budget, and never starts a runtime itself.
base::Result<RunnerOrigin> await_other_start(Zyt& zyt, std::unique_lock<std::mutex>& lock, base::Instant called,
                                             const Options& options) {
  StartInProgress& start = zyt.start;
  // The count is compared instead of running, which may be true again for a newer start by the
  // time this call wakes. If seen is 4, a count of 5 or 6 ends the wait.
  const std::uint64_t seen = start.finished;
  const base::Instant deadline = called + call_budget(options.timings);
  while (start.finished == seen) {
    base::Instant now = options.clock.monotonic();
    if (now >= deadline) break;
    // wait_for sleeps in real time while the deadline follows options.clock, so each sleep is
    // capped at one poll. With 200 ms left and a 500 ms poll it is 200 ms.
    auto pause = std::min<base::Duration>(deadline - now, options.timings.health_poll);
    start.ended.wait_for(lock, pause);
  }
  if (start.finished == seen) {
    // The start mutex is given up before the slot lock is taken, so a long-held slot can't keep
    // the running start from publishing its outcome.
    lock.unlock();
    std::string owner(kUnknownOwnership);
    {
      auto guard = zyt.slot.lock();
      if (!guard.poisoned() && *guard) owner = ownership_text((*guard)->ownership);
    }
    record_start_failed(options.records, owner, "busy_not_responding", std::nullopt);
    return base::fail(std::string(kBusyNotResponding));
  }
  base::Result<RunnerOrigin> outcome = *start.last_outcome;
  lock.unlock();
  // The other call recorded its own failure; a runtime it brought up is adopted here,
  // as a call arriving just after it became healthy would.
  if (!outcome) return outcome;
  return adopt(zyt, options);
}

}  // namespace

bool wait_until_healthy(const Options& options) {
  auto deadline = options.clock.monotonic() + options.timings.health_wait;
  for (;;) {
    // The deadline is tested before each probe, so a zero health_wait gives up without probing at
    // all.
    if (options.clock.monotonic() >= deadline) return true;
    if (probe_health(options)) return false;
    options.clock.sleep(options.timings.health_poll);
  }
}

base::Result<RunnerOrigin> supervise_runner(Zyt& zyt, const std::filesystem::path& python,
                                            const std::filesystem::path& source_dir, const Options& options) {
  // Taken before the first probe, so the time that probe uses counts against the budget in
  // await_other_start.
  const base::Instant called = options.clock.monotonic();
  if (probe_health(options)) return adopt(zyt, options);
  std::unique_lock<std::mutex> lock(zyt.start.mutex);
  if (zyt.start.running) return await_other_start(zyt, lock, called, options);
  // Checked and set under one lock, so two callers can't both find the gate open.
  zyt.start.running = true;
  lock.unlock();
  // The mutex has to be free by the time turn is destroyed: the destructor locks it again, and one
  // thread can't lock a std::mutex twice.
  StartTurn turn(zyt.start);
  turn.outcome = start_runtime(zyt, python, source_dir, options);
  return *turn.outcome;
}

}  // namespace zyt
