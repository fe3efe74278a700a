#pragma once
// The runner's journal records. Every text value placed in a field is a fixed word, a
// safe token or a redacted path.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/env.h"
#include "base/json.h"
#include "port/process.h"
#include "zyt/state.h"

namespace diagnostics {
struct DiagnosticsStore;
}

namespace zyt {

// Where records go: ordinary, critical, and the monitor's, which are rate limited (20 a
// launch for the source "runner") and written only while a journal is open.
struct RecordSink {
  std::function<void(std::string_view kind, base::Json fields)> ordinary;
  std::function<void(std::string_view kind, base::Json fields)> critical;
  std::function<void(std::string_view kind, base::Json fields)> rate_limited;
};

// The diagnostics journal's front doors (the process's journal).
RecordSink journal_records();

// The same rules, writing to one given journal store.
RecordSink store_records(std::shared_ptr<diagnostics::DiagnosticsStore> store);

// Adds `ownership` to the fields and writes the record.
void record_runner_event(const RecordSink& records, std::string_view kind, std::string_view ownership,
                         base::Json fields);

// runner.start_failed {code, os_error (number or null)}.
void record_start_failed(const RecordSink& records, std::string_view ownership, std::string_view code,
                         std::optional<std::int32_t> os_error);

// runner.exited, critical, at most once per runner.
void record_runner_exit(const RecordSink& records, Runner& runner, const port::ExitStatus& status);

// {exe_name, exe_dir} of a started program, fit for a record.
base::Json runner_exe_identity(const std::filesystem::path& program, const base::Env& env);

}  // namespace zyt
