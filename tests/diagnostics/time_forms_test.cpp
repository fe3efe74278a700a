/*
 * Checks the conversions between file times and their two text layouts, the record form with
 * milliseconds and the compact form used for files. Formatting cuts off what is finer than the
 * layout and raises times before 1970 to the epoch. Parsing goes the other way for the record
 * form, and refuses what falls outside its fixed layout and ranges. The memoized writer is held to
 * the plain formatter, and day counting is checked on its own because dates past a month's end
 * rely on it.
 */
#include "diagnostics/time_forms.h"

#include <gtest/gtest.h>

#include "journal_fixture.h"

namespace {

using diagnostics::format_file_timestamp;
using diagnostics::format_timestamp;
using diagnostics::parse_timestamp;
using diagnostics_testing::kSampleTime;

// A file time counts steps of 100 nanoseconds, so 10,000 of them make a millisecond.
constexpr base::FileTime kTicksPerMillisecond = 10'000;

// Times are cut, not rounded: 9,999 ticks past .891 still print .891. The epoch minus one tick and
// 0 both print as the epoch.
TEST(TimeForms, FormatBothLayouts) {
  struct Case {
    base::FileTime time;
    const char* record_form;
    const char* compact_form;
  } cases[] = {
      {kSampleTime, "2026-03-04T05:06:07.891Z", "20260304T050607Z"},
      {kSampleTime + kTicksPerMillisecond - 1, "2026-03-04T05:06:07.891Z", "20260304T050607Z"},
      {base::kUnixEpochFileTime, "1970-01-01T00:00:00.000Z", "19700101T000000Z"},
      {base::kUnixEpochFileTime - 1, "1970-01-01T00:00:00.000Z", "19700101T000000Z"},
      {0, "1970-01-01T00:00:00.000Z", "19700101T000000Z"},
      // 2000-02-29T23:59:59.999Z, a leap day of a century leap year.
      {base::kUnixEpochFileTime + 951868799999ULL * kTicksPerMillisecond, "2000-02-29T23:59:59.999Z",
       "20000229T235959Z"},
      // 9999-12-31T23:59:59.000Z
      {base::kUnixEpochFileTime + 253402300799ULL * 10'000'000, "9999-12-31T23:59:59.000Z", "99991231T235959Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_timestamp(c.time), c.record_form);
    EXPECT_EQ(format_file_timestamp(c.time), c.compact_form);
  }
}

// The memo keeps the text up to the seconds: times within a second, across seconds, going
// back, before 1970 and beyond year 9999 come out as the plain form gives them.
TEST(TimeForms, TheMemoizedRecordFormEqualsThePlainOne) {
  constexpr base::FileTime kSecond = 1000 * kTicksPerMillisecond;
  // One second after 9999-12-31T23:59:59, the first moment whose year needs five digits.
  const base::FileTime beyond_9999 = base::kUnixEpochFileTime + 253402300800ULL * kSecond;
  const base::FileTime times[] = {kSampleTime,
                                  kSampleTime + kTicksPerMillisecond,
                                  kSampleTime + 108 * kTicksPerMillisecond,  // the next second
                                  kSampleTime + 5,
                                  kSampleTime - kSecond,
                                  base::kUnixEpochFileTime - 1,
                                  0,
                                  base::kUnixEpochFileTime + 999 * kTicksPerMillisecond,
                                  beyond_9999,
                                  beyond_9999 + 7 * kTicksPerMillisecond,
                                  kSampleTime};
  // One memo serves the whole list, so each time meets the text left by the one before it; a fresh
  // memo per time would not test reuse.
  diagnostics::RecordTimeMemo memo;
  for (base::FileTime time : times) {
    char text[diagnostics::kTimestampBufferBytes];
    char* end = diagnostics::write_timestamp(text, time, memo);
    EXPECT_EQ(std::string(text, end), format_timestamp(time)) << time;
  }
}

// Days are counted from 1970-01-01. A day past the end of its month runs on into the next, so 31
// April equals 1 May; parse_timestamp shows the same carry for 31 February.
TEST(TimeForms, DaysFromCivilRunsOverMonthEnds) {
  struct Case {
    std::int64_t year;
    unsigned month, day;
    std::int64_t days;
  } cases[] = {
      {1970, 1, 1, 0},      {1969, 12, 31, -1},    {2000, 3, 1, 11017},
      {1600, 1, 1, -135140}, {9999, 12, 31, 2932896},
      {2024, 2, 30, diagnostics::days_from_civil(2024, 3, 1)},  // leap year: 30 Feb is 1 March
      {2023, 2, 30, diagnostics::days_from_civil(2023, 3, 2)},
      {2023, 4, 31, diagnostics::days_from_civil(2023, 5, 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostics::days_from_civil(c.year, c.month, c.day), c.days);
}

TEST(TimeForms, UnixPartsRefuseNegativeSeconds) {
  EXPECT_EQ(diagnostics::time_from_unix_parts(-1, 0), std::nullopt);
  EXPECT_EQ(diagnostics::time_from_unix_parts(0, 0), base::kUnixEpochFileTime);
  // The second argument is milliseconds: 1772600767 s is 05:06:07 on 2026-03-04, and 891 gives the
  // .891.
  EXPECT_EQ(diagnostics::time_from_unix_parts(1772600767, 891), kSampleTime);
}

TEST(TimeForms, ParseIsTheInverseOfTheRecordForm) {
  for (base::FileTime time : std::initializer_list<base::FileTime>{kSampleTime, kSampleTime + 12345, base::kUnixEpochFileTime,
                              base::kUnixEpochFileTime + 951868799999ULL * kTicksPerMillisecond + 9999}) {
    // The inverse holds down to the millisecond. For kSampleTime + 12345 the text reads .892 and
    // the remaining 2,345 ticks are lost.
    EXPECT_EQ(parse_timestamp(format_timestamp(time)), time - time % kTicksPerMillisecond)
        << format_timestamp(time);
  }
}

// The length is fixed at 24 characters. Ranges are checked field by field, not against the
// calendar: day 31 passes in February and becomes 3 March in 2023, and second 60 passes and
// becomes the next minute, while 61 is refused.
TEST(TimeForms, ParseAcceptsOnlyTheExactForm) {
  struct Case {
    const char* text;
    std::optional<base::FileTime> time;
  } cases[] = {
      {"2026-03-04T05:06:07.891Z", kSampleTime},
      {"2026-+3-04T05:06:07.891Z", kSampleTime},  // a leading plus sign is read as a number
      {"2026-03-04T05:06:60.000Z", parse_timestamp("2026-03-04T05:07:00.000Z")},
      {"2023-02-31T00:00:00.000Z", parse_timestamp("2023-03-03T00:00:00.000Z")},
      {"2026-03-04T05:06:07Z", std::nullopt},
      {"2026-03-04T05:06:07.89Z", std::nullopt},  // 23 characters
      {"2026-00-04T05:06:07.891Z", std::nullopt},
      {"2026-13-04T05:06:07.891Z", std::nullopt},
      {"2026-03-00T05:06:07.891Z", std::nullopt},
      {"2026-03-32T05:06:07.891Z", std::nullopt},
      {"2026-03-04T24:06:07.891Z", std::nullopt},
      {"2026-03-04T05:60:07.891Z", std::nullopt},
      {"2026-03-04T05:06:61.891Z", std::nullopt},
      {"2026-03-04 05:06:07.891Z", std::nullopt},
      {"2026-03-04T05:06:07.891z", std::nullopt},
      {"2026-0a-04T05:06:07.891Z", std::nullopt},
      {"2026-03-04T05:06:07.-91Z", std::nullopt},
      {"2026-++-04T05:06:07.891Z", std::nullopt},
      {"1969-12-31T23:59:59.999Z", std::nullopt},  // before the epoch
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp(c.text), c.time) << c.text;
}

}  // namespace
