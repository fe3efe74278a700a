#pragma once
// The one road by which records reach the current launch file. Recording never fails its
// caller and never holds it much longer than 250 ms; a record that is not written is
// counted as dropped.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "diagnostics/record_fields.h"
#include "diagnostics/store.h"

namespace diagnostics {

// Writes an ordinary record to the process's journal; discarded until the journal is
// published.
void record(std::string_view kind, RecordFields fields);

// Writes a lifecycle or crash record, flushed to disk at once and allowed into the
// reserve above the launch file's cap.
void record_critical(std::string_view kind, RecordFields fields);

// Writes one record to `store`. True when a line for it (the record or the rejection
// marker in its place) reached the file; false when it was dropped.
bool record_event(DiagnosticsStore& store, std::string_view kind, RecordFields fields, bool critical,
                  std::optional<RateLimit> rate_limit = std::nullopt);

// Keeps a hook's status for status and export; unsafe texts are kept as "other".
void set_hook_status(DiagnosticsStore& store, std::string_view name, std::string_view status);

// A copy of the hook statuses by name; empty when the hooks lock is poisoned.
std::map<std::string, std::string> snapshot_hooks(DiagnosticsStore& store);

// Makes `store` the process's journal, once; false when one was published before.
bool publish_store(std::shared_ptr<DiagnosticsStore> store);

// The process's journal, or none before it is published.
std::shared_ptr<DiagnosticsStore> global_store();

}  // namespace diagnostics
