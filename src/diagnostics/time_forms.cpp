/*
 * Turns file times, which count 100 ns ticks, into calendar parts and text, and reads the record
 * form back. Writing goes through civil_from_filetime and write_time_at for both forms;
 * parse_timestamp returns through days_from_civil and time_from_unix_parts. Nothing is kept
 * between calls except the memo a caller passes in, so two threads must not use one memo at once.
 */
#include "diagnostics/time_forms.h"

#include <cstdio>
#include <cstring>

namespace diagnostics {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kTicksPerMillisecond = 10'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Inverse of days_from_civil (the era-based algorithm for the proleptic Gregorian calendar).
void civil_from_days(std::int64_t days, CivilTime& out) {
  // Moves day 0 to 0000-03-01, so that the leap day comes last in its year. For 1970-01-01, days 0
  // becomes 719468: era 4, day_of_era 135080, year_of_era 369, day_of_year 306, month_index 10.
  // That gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
  days += 719'468;
  // Division truncates toward zero, so negative days are lowered first to round down; day_of_era
  // then stays within 0 to 146096.
  std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  auto day_of_era = static_cast<std::uint64_t>(days - era * 146'097);
  std::uint64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  std::uint64_t month_index = (5 * day_of_year + 2) / 153;  // March is 0
  out.day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  out.month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  out.year = static_cast<std::int64_t>(year_of_era) + era * 400 + (out.month <= 2 ? 1 : 0);
}

// Reads a field of the record time form: digits, optionally after one plus sign.
std::optional<unsigned> read_number(std::string_view field) {
  if (!field.empty() && field[0] == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  // The fields parse_timestamp passes have at most four characters, so the value can't overflow.
  unsigned value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

CivilTime civil_from_filetime(base::FileTime time) {
  // Clamped before subtracting, since an earlier time would wrap to a huge unsigned count.
  std::uint64_t since_epoch = time > base::kUnixEpochFileTime ? time - base::kUnixEpochFileTime : 0;
  std::uint64_t seconds = since_epoch / kTicksPerSecond;
  CivilTime out;
  out.millisecond = static_cast<unsigned>((since_epoch % kTicksPerSecond) / kTicksPerMillisecond);
  auto days = static_cast<std::int64_t>(seconds / kSecondsPerDay);
  auto in_day = static_cast<unsigned>(seconds % kSecondsPerDay);
  civil_from_days(days, out);
  out.hour = in_day / 3600;
  out.minute = in_day / 60 % 60;
  out.second = in_day % 60;
  return out;
}

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  auto year_of_era = static_cast<std::uint64_t>(year - era * 400);
  // Days since March 1, with January and February counted as months 10 and 11 of the year before.
  // April 31 and May 1 both give 61, which is how a day too many runs into the next month.
  std::uint64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  std::uint64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + static_cast<std::int64_t>(day_of_era) - 719'468;
}

std::optional<base::FileTime> time_from_unix_parts(std::int64_t seconds, unsigned milliseconds) {
  if (seconds < 0) return std::nullopt;
  return base::kUnixEpochFileTime + static_cast<std::uint64_t>(seconds) * kTicksPerSecond +
         static_cast<std::uint64_t>(milliseconds) * kTicksPerMillisecond;
}

namespace {

// Writes `value` as `width` digits at `out` (the year may need more; see write_year).
char* write_digits(char* out, unsigned value, int width) {
  // Fills from the right with leading zeros; digits beyond the width are lost, so write_year sends
  // longer years elsewhere.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

char* write_year(char* out, std::int64_t year) {
  if (year >= 0 && year <= 9999) return write_digits(out, static_cast<unsigned>(year), 4);
  // Reached for years past 9999. A 64-bit tick count ends in a five-digit year, which fits the 24
  // bytes.
  return out + std::snprintf(out, 24, "%04lld", static_cast<long long>(year));
}

// Both time forms: the record form has separators and milliseconds, the compact form
// neither. Called for every record and from the fault filter, so the digits are written
// by hand, with no allocation.
char* write_time_at(char* text, base::FileTime time, bool record_form) {
  CivilTime t = civil_from_filetime(time);
  char* p = write_year(text, t.year);
  auto separator = [&](char c) {
    if (record_form) *p++ = c;
  };
  separator('-');
  p = write_digits(p, t.month, 2);
  separator('-');
  p = write_digits(p, t.day, 2);
  *p++ = 'T';
  p = write_digits(p, t.hour, 2);
  separator(':');
  p = write_digits(p, t.minute, 2);
  separator(':');
  p = write_digits(p, t.second, 2);
  if (record_form) {
    *p++ = '.';
    p = write_digits(p, t.millisecond, 3);
  }
  *p++ = 'Z';
  // The text has no terminating zero; callers must use the returned end.
  return p;
}

std::string write_time(base::FileTime time, bool record_form) {
  char text[kTimestampBufferBytes];
  return std::string(text, write_time_at(text, time, record_form));
}

}  // namespace

base::FileTime filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  // Nanoseconds count forward even from a negative second: -1 s and 500'000'000 ns make -5'000'000
  // ticks, half a second before 1970.
  std::int64_t ticks = seconds * 10'000'000 + nanoseconds / 100;
  auto epoch = static_cast<std::int64_t>(base::kUnixEpochFileTime);
  return ticks < -epoch ? 0 : static_cast<base::FileTime>(epoch + ticks);
}

std::string format_timestamp(base::FileTime time) { return write_time(time, true); }

char* write_timestamp(char* out, base::FileTime time) { return write_time_at(out, time, true); }

char* write_timestamp(char* out, base::FileTime time, RecordTimeMemo& memo) {
  // As civil_from_filetime reads it: times before 1970 are 1970-01-01T00:00:00.000.
  std::uint64_t since_epoch = time > base::kUnixEpochFileTime ? time - base::kUnixEpochFileTime : 0;
  std::uint64_t second = since_epoch / kTicksPerSecond;
  // A new memo holds UINT64_MAX, which no tick count divided into seconds can reach, so the first
  // call takes this branch and fills the head before it is ever copied.
  if (second != memo.second) {
    constexpr std::size_t kTail = 5;  // ".mmmZ"
    char* end = write_time_at(out, time, true);
    // Measured, not fixed at 19, because a five-digit year makes the head 20 characters.
    memo.head_size = static_cast<std::size_t>(end - out) - kTail;
    std::memcpy(memo.head, out, memo.head_size);
    memo.second = second;
    return end;
  }
  std::memcpy(out, memo.head, memo.head_size);
  char* p = out + memo.head_size;
  *p++ = '.';
  // The remainder is taken first, then the division: 12'345'678 ticks leave 2'345'678, which is
  // 234 ms.
  p = write_digits(p, static_cast<unsigned>(since_epoch % kTicksPerSecond / kTicksPerMillisecond), 3);
  *p++ = 'Z';
  return p;
}

std::string format_file_timestamp(base::FileTime time) { return write_time(time, false); }

std::optional<base::FileTime> parse_timestamp(std::string_view text) {
  // The length is tested first, so the indexing that follows stays inside the text.
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
    return std::nullopt;
  }
  auto year = read_number(text.substr(0, 4));
  auto month = read_number(text.substr(5, 2));
  auto day = read_number(text.substr(8, 2));
  auto hour = read_number(text.substr(11, 2));
  auto minute = read_number(text.substr(14, 2));
  auto second = read_number(text.substr(17, 2));
  auto millisecond = read_number(text.substr(20, 3));
  if (!year || !month || !day || !hour || !minute || !second || !millisecond) return std::nullopt;
  // Second 60 is let through for leap seconds and rolls over: 2016-12-31T23:59:60.000Z reads as
  // 2017-01-01T00:00:00.000Z. Day 31 is accepted in any month and rolls over likewise.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  std::int64_t seconds = days_from_civil(*year, *month, *day) * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
  // A date before 1970 makes the seconds negative, and the result is none.
  return time_from_unix_parts(seconds, *millisecond);
}

}  // namespace diagnostics
