#pragma once
// A journal store writing into a per-test folder, on a manual clock.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "diagnostics/store.h"
#include "support/temp_dir.h"

namespace diagnostics_testing {

// 2026-03-04T05:06:07.891Z
inline constexpr base::FileTime kSampleTime = 134170743678910000ULL;
inline constexpr const char* kSampleId = "0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3c";

struct TestJournal {
  testing_support::TempDir temp;
  base::ManualClock manual;
  std::shared_ptr<diagnostics::DiagnosticsStore> store;
  std::filesystem::path file;

  // A store whose writer is open on a fresh launch file.
  TestJournal();

  // The lines of the launch file, without their line feeds.
  std::vector<std::string> lines() const;
  // Each line parsed.
  std::vector<base::Json> records() const;
};

// Resets the headless port's process answers when the test ends.
struct ProcessScriptReset {
  ~ProcessScriptReset();
};

// Sets a file's last-write time.
void set_modified(const std::filesystem::path& path, base::FileTime time);

// A launch file name for the start time; the id is derived from `n`.
std::string launch_name(base::FileTime started_at, unsigned n);

// Writes a launch file of the given lines (each gets a line feed) into `folder`.
std::filesystem::path write_launch_file(const std::filesystem::path& folder, const std::string& name,
                                        const std::vector<std::string>& lines);

}  // namespace diagnostics_testing
