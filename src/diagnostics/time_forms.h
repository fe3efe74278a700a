#pragma once
// The journal's two time forms, both UTC: the record time YYYY-MM-DDTHH:MM:SS.mmmZ of
// every time value in records, status and export, and the compact time YYYYMMDDTHHMMSSZ
// that names launch files and export bundles. Times are file times (base::FileTime).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace diagnostics {

struct CivilTime {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1-12
  unsigned day = 1;    // 1-31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned millisecond = 0;
};

// The calendar parts of a file time, milliseconds truncated; times before 1970 read as
// 1970-01-01T00:00:00.000.
CivilTime civil_from_filetime(base::FileTime time);

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar (negative before
// 1970). A day beyond the month's length runs into the next month.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// The file time of whole seconds and milliseconds since 1970; none for negative seconds.
std::optional<base::FileTime> time_from_unix_parts(std::int64_t seconds, unsigned milliseconds);

// The file time of a Unix time given to the nanosecond (as a file listing reports it),
// truncated to 100 ns; 0 for times before 1601.
base::FileTime filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" (24 characters for years 1970 to 9999).
std::string format_timestamp(base::FileTime time);

// Room for either time form, whatever the year.
inline constexpr std::size_t kTimestampBufferBytes = 48;

// The record form written at `out` (kTimestampBufferBytes of room) without allocating, for
// the fault filter; returns the end of what it wrote.
char* write_timestamp(char* out, base::FileTime time);

// The record form's text up to its seconds, kept for the second it was made for, so that
// the records of one second write only their milliseconds.
struct RecordTimeMemo {
  std::uint64_t second = UINT64_MAX;  // whole seconds since 1970
  char head[kTimestampBufferBytes];   // "YYYY-MM-DDTHH:MM:SS"
  std::size_t head_size = 0;
};

// write_timestamp through `memo`: the same text.
char* write_timestamp(char* out, base::FileTime time, RecordTimeMemo& memo);

// "YYYYMMDDTHHMMSSZ" (16 characters for years 1970 to 9999).
std::string format_file_timestamp(base::FileTime time);

// The file time of a text in exactly the record time form; none for any other text.
std::optional<base::FileTime> parse_timestamp(std::string_view text);

}  // namespace diagnostics
