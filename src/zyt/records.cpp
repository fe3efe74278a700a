/*
 * Builds the runner's journal records and hands them to the sink's callbacks. record_start_failed
 * passes through record_runner_event, which adds the ownership word; record_runner_exit adds its
 * own, since it goes to the critical sink.
 */
#include "zyt/records.h"

namespace zyt {

void record_runner_event(const RecordSink& records, std::string_view kind, std::string_view ownership,
                         base::Json fields) {
  fields["ownership"] = std::string(ownership);
  // An unset callback drops the record quietly, so a caller may pass a sink with nothing in it.
  if (records.ordinary) records.ordinary(kind, std::move(fields));
}

void record_start_failed(const RecordSink& records, std::string_view ownership, std::string_view code,
                         std::optional<std::int32_t> os_error) {
  base::Json fields = base::Json::object();
  fields["code"] = std::string(code);
  fields["os_error"] = os_error ? base::Json(*os_error) : base::Json(nullptr);
  record_runner_event(records, "runner.start_failed", ownership, std::move(fields));
}

void record_runner_exit(const RecordSink& records, Runner& runner, const port::ExitStatus& status) {
  // The flag lives on the runner itself, so a fresh one from make_runner can record its own exit.
  if (runner.exit_recorded) return;
  runner.exit_recorded = true;
  base::Json fields = base::Json::object();
  fields["ownership"] = std::string(ownership_text(runner.ownership));
  fields["pid"] = runner.pid ? base::Json(*runner.pid) : base::Json(nullptr);
  fields["exit_code"] = status.code;
  fields["signal"] = status.signal ? base::Json(*status.signal) : base::Json(nullptr);
  fields["evidence"] = "child_exit_status";
  if (records.critical) records.critical("runner.exited", std::move(fields));
}

}  // namespace zyt
