#pragma once
// The journal's fixed limits. Nothing configures them; status and the export manifest
// report them.
#include <cstdint>

#include "base/json.h"

namespace diagnostics {

struct DiagnosticsLimits {
  static constexpr std::uint64_t max_record_bytes = 4096;  // a record line is shorter than this
  static constexpr std::uint64_t max_launch_bytes = 2'097'152;
  static constexpr std::uint64_t max_launch_records = 4000;
  static constexpr std::uint64_t max_launch_files = 40;
  static constexpr std::uint64_t max_total_bytes = 25'165'824;
  static constexpr std::uint64_t max_age_days = 30;
  static constexpr std::uint64_t export_max_launches = 10;
  static constexpr std::uint64_t export_max_raw_bytes = 8'388'608;
  static constexpr std::uint64_t export_max_bundles = 5;
};

// The nine limits as an object in declaration order.
base::OrderedJson limits_json();

}  // namespace diagnostics
