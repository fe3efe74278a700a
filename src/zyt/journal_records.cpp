/*
 * Builds the three record functions that the supervision code writes through: ordinary, critical
 * and rate limited, in that order. One set goes to the process's global journal, the other to a
 * given store.
 */
#include "diagnostics/writer.h"
#include "zyt/records.h"

namespace zyt {
namespace {

// The monitor's records: at most 20 a launch.
constexpr diagnostics::RateLimit kRunnerRateLimit{"runner", 20};

}  // namespace

// The global store is looked up at each rate-limited record, not when the sink is built, so a sink
// made before the journal opens works once it is open.
RecordSink journal_records() {
  return RecordSink{
      [](std::string_view kind, base::Json fields) { diagnostics::record(kind, std::move(fields)); },
      [](std::string_view kind, base::Json fields) { diagnostics::record_critical(kind, std::move(fields)); },
      [](std::string_view kind, base::Json fields) {
        // Only while a journal is open, the same condition under which record writes.
        if (auto store = diagnostics::global_store()) {
          diagnostics::record_event(*store, kind, std::move(fields), false, kRunnerRateLimit);
        }
      }};
}

// Each function holds its own share of `store`, which therefore lives as long as the sink or a
// copy of it. `store` must not be null, since it is dereferenced at each record.
RecordSink store_records(std::shared_ptr<diagnostics::DiagnosticsStore> store) {
  return RecordSink{
      [store](std::string_view kind, base::Json fields) {
        diagnostics::record_event(*store, kind, std::move(fields), false);
      },
      [store](std::string_view kind, base::Json fields) {
        diagnostics::record_event(*store, kind, std::move(fields), true);
      },
      [store](std::string_view kind, base::Json fields) {
        diagnostics::record_event(*store, kind, std::move(fields), false, kRunnerRateLimit);
      }};
}

}  // namespace zyt
