/*
 * Puts the fixed limits into a JSON object for reporting.
 */
#include "diagnostics/limits.h"

namespace diagnostics {

base::OrderedJson limits_json() {
  using L = DiagnosticsLimits;
  base::OrderedJson out = base::OrderedJson::object();
  // OrderedJson keeps keys in insertion order, so these assignments set the order of the output; a
  // new limit appears only once it has a line here.
  out["max_record_bytes"] = L::max_record_bytes;
  out["max_launch_bytes"] = L::max_launch_bytes;
  out["max_launch_records"] = L::max_launch_records;
  out["max_launch_files"] = L::max_launch_files;
  out["max_total_bytes"] = L::max_total_bytes;
  out["max_age_days"] = L::max_age_days;
  out["export_max_launches"] = L::export_max_launches;
  out["export_max_raw_bytes"] = L::export_max_raw_bytes;
  out["export_max_bundles"] = L::export_max_bundles;
  return out;
}

}  // namespace diagnostics
