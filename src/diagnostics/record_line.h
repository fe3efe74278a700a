#pragma once
// How a record becomes one line of a launch file: the envelope, the component rule and
// the checks that put a rejection marker in place of a record with free text or a bad
// shape.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "diagnostics/guards.h"
#include "diagnostics/record_fields.h"
#include "diagnostics/store.h"

namespace diagnostics {

inline constexpr std::string_view kRejectedRecordKind = "diagnostics.rejected_record";
inline constexpr std::string_view kRateLimitedKind = "diagnostics.rate_limited";
inline constexpr std::string_view kCappedKind = "diagnostics.capped";
// What a kind that is not a safe token is written as.
inline constexpr std::string_view kOtherKind = "other";

// "runner", "updater" (for "update"), "webview", "frontend", "diagnostics" from the
// kind's first dot segment; "shell" for anything else.
std::string_view component_for_kind(std::string_view kind);

// The record object: the envelope keys ts, launch_id, seq, kind and component, then the
// caller's fields; a field named like an envelope key is dropped.
base::Json build_envelope(base::FileTime ts, std::string_view launch_id, std::uint64_t seq,
                          std::string_view kind, base::Json fields);

// Raises the writer's seq and returns the line (LF included) for the record, or for the
// diagnostics.rejected_record marker in its place when the fields are not an object, break
// the shape rules or make a line of 4096 bytes or more. The record's line is written in
// `room`; a marker's in the writer.
std::string_view validate_record(LaunchWriter& writer, std::string_view launch_id, base::FileTime ts,
                                 std::string_view kind, RecordFields&& fields, RecordText& room);

}  // namespace diagnostics
