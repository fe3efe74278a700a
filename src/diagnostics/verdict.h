#pragma once
// How the previous launch ended, judged at start-up from its launch file before the new
// one exists.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "diagnostics/crash_reports.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/prior_launch.h"

namespace diagnostics {

// True when the launch handed over at the single-instance check: its last valid record is
// instance.checking, or only its retention thread's diagnostics.retention follows that;
// none when the file can't be read.
std::optional<bool> ended_at_instance_check(const std::filesystem::path& launch_file);

// Judges the newest launch file (oldest-first list) that did not end at the
// single-instance check, passing over at most 40 such files; none when there is none.
// `own_executable_name` is this program's executable file name, unchecked.
std::optional<PriorLaunch> judge_previous_launch(const std::vector<LaunchFileEntry>& launch_files,
                                                 std::string_view own_executable_name);

// True when process `pid` (not this one, not 0) is running from an executable whose file
// name equals `own_executable_name` up to ASCII case.
bool prior_process_running(std::optional<std::uint32_t> pid, std::string_view own_executable_name);

// How many of the start-up scan's references were written at or after the previous
// launch's start; none without a readable start time.
std::optional<std::uint64_t> crash_reports_since(const std::vector<CrashReference>& refs,
                                                 const std::optional<std::string>& started_at);

// The fields of prior.launch.
base::Json prior_launch_fields(const PriorLaunch& prior, std::optional<std::uint64_t> crash_reports_since_start);

// The status form: null without a previous launch, else its fields in declared order.
base::OrderedJson prior_status_json(const std::optional<PriorLaunch>& prior);

}  // namespace diagnostics
