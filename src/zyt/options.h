#pragma once
// What the local runtime's supervision takes from its surroundings: the runtime's port,
// the timings, the environment, the clock, where records and console lines go, and who
// listens on a port. The defaults are the product's; tests scale the 25 s waits down to
// milliseconds and point the port at a stand-in.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "base/result.h"
#include "zyt/records.h"

namespace zyt {

inline constexpr std::uint16_t kRuntimePort = 8765;
// The monitor probes on every 6th tick of a runner.
inline constexpr std::uint32_t kTicksPerProbe = 6;

struct Timings {
  std::chrono::milliseconds probe_timeout{800};
  std::chrono::milliseconds health_wait{25000};
  std::chrono::milliseconds health_poll{400};
  std::chrono::milliseconds restart_timeout{5000};
  std::chrono::milliseconds runtime_call_timeout{30000};  // komorebi autostart, pairing
  std::chrono::milliseconds monitor_tick{5000};
};

// Writes one line to standard error.
void print_to_standard_error(std::string_view line);

struct Options {
  std::uint16_t port = kRuntimePort;
  Timings timings;
  // The environment read and handed to children; none means the process's own.
  std::optional<std::map<std::string, std::string>> environment;
  base::Clock clock = base::system_clock();
  RecordSink records = journal_records();
  std::function<void(std::string_view line)> print_error = print_to_standard_error;
  // The user ids of the listeners on a loopback port (scriptable in tests).
  std::function<base::Result<std::vector<std::uint32_t>>(std::uint16_t)> listener_owners;
};

// The environment reader for these options.
base::Env environment_of(const Options& options);

// The user's profile folder: USERPROFILE when set, else HOME (the form it has here).
std::optional<std::filesystem::path> user_profile(const base::Env& env);

// "http://127.0.0.1:<port>".
std::string base_url(const Options& options);

}  // namespace zyt
