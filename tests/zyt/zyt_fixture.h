#pragma once
// What the runtime supervision tests share: a runtime stand-in on its own port, a home
// folder, an environment of the test's own, records caught in memory and timings scaled
// from seconds to milliseconds.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "peers/runtime_stand_in.h"
#include "support/temp_dir.h"
#include "zyt/options.h"
#include "zyt/state.h"

namespace zyt_testing {

struct CaughtRecord {
  std::string kind;
  base::Json fields;
  std::string channel;  // "ordinary", "critical" or "rate_limited"
};

// Records written through the sink, kept for the test to read.
class CaughtRecords {
 public:
  zyt::RecordSink sink();
  std::vector<CaughtRecord> all() const;
  std::vector<CaughtRecord> of_kind(const std::string& kind) const;

 private:
  mutable std::mutex mutex_;
  std::vector<CaughtRecord> records_;
};

inline constexpr const char* kHealthy = "GET /api/health";

base::Json healthy_route();
base::Json unhealthy_route(int status = 503);

class RuntimeTest : public ::testing::Test {
 public:
  RuntimeTest();
  ~RuntimeTest() override;

  // Options that reach the stand-in, with the test's environment and records.
  zyt::Options options() const;
  // Writes the token file under the test's home.
  void write_token(const std::string& json_text);
  // A shipped runtime root whose interpreter is the peers' Python and whose sources are
  // the stand-in's; returns its Paths.
  zyt::Paths shipped_runtime();
  // Puts the stand-in supervisor into a folder on the test's PATH.
  std::filesystem::path install_supervisor(const std::filesystem::path& folder);
  // The stand-in makes the runtime stand-in healthy once it has started.
  void become_healthy_when_started();
  // The starts that the stand-in programs recorded.
  std::vector<base::Json> recorded_starts() const;
  // Ends a process at the end of the test (runtimes started detached or owned).
  void end_at_teardown(std::uint32_t pid) { pids_to_end_.push_back(pid); }

  testing_support::TempDir temp_;
  std::filesystem::path home_;
  std::map<std::string, std::string> env_;
  testing_peers::RuntimeStandIn server_;
  CaughtRecords records_;
  zyt::Timings timings_;
  std::vector<std::uint32_t> pids_to_end_;
};

// A child of ours that sleeps until killed, or ends at once with `exit_code`.
port::Child sleeping_child();
port::Child ended_child(int exit_code);

// Fields of one record, as the journal would get them.
base::Json fields_of(const std::vector<CaughtRecord>& records, const std::string& kind);

}  // namespace zyt_testing
