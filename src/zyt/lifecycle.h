#pragma once
// The runtime's life beside the shell: brought up at launch by a thread of its own, told
// to the dashboard, watched by "runner-monitor" for the rest of the process, asked to
// autostart komorebi, and let go of (never ended) at exit.
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "zyt/options.h"
#include "zyt/state.h"

namespace zyt {

// Sends an event (<area>://<name>) with its payload to the application; failures are the
// sender's to ignore.
// The payload is JSON text: our own payloads in their declared key order, the runtime's
// answers exactly as they came.
using EmitEvent = std::function<void(std::string name, base::JsonText payload)>;

inline constexpr const char* kZytStateEvent = "zyt://state";
inline constexpr const char* kKomorebiStateEvent = "komorebi://state";
inline constexpr std::string_view kKomorebiRoute = "/api/komorebi/autostart";

// {"ok": true, "origin": ...} or {"ok": false, "error": ...}, as zyt://state carries it.
base::OrderedJson runner_state_payload(const base::Result<RunnerOrigin>& outcome);

// Body of the runtime start-up thread: supervise_runner, zyt://state, then
// `start_monitor`, then (only after a success) the komorebi autostart.
void start_runtime_at_launch(Zyt& zyt, const Paths& paths, const EmitEvent& emit,
                             const std::function<void()>& start_monitor, const Options& options = {});

// Asks the runtime to autostart komorebi and emits komorebi://state with its answer or
// {"ok": false, "detail": ...}, the failure also written to standard error.
void autostart_komorebi(const EmitEvent& emit, const Options& options = {});

// One turn of the health monitor after its sleep: counts the tick, notes an owned child's
// exit, and on every 6th tick of a runner probes and records a change of health.
void monitor_tick(Zyt& zyt, const Options& options = {});

// Body of "runner-monitor": a tick after every monitor interval, while `keep_going` says
// so (the product's monitor never stops).
void runner_monitor_loop(Zyt& zyt, const Options& options, const std::function<bool()>& keep_going);

// Starts "runner-monitor" for the rest of the process; false when the thread can't start.
// The thread shares the ownership of `zyt`, so the state outlives every tick whoever
// else lets go of it first.
bool spawn_runner_monitor(std::shared_ptr<Zyt> zyt, Options options = {});

// Lets go of the runner: records runner.released and empties the slot; an owned child
// keeps running. Nothing happens on a poisoned lock or an empty slot.
void release_runner(Zyt& zyt, const Options& options = {});

}  // namespace zyt
