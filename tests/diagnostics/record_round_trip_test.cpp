// Records of random content, drawn from everything the value guards let through, go
// through the writer, as a JSON object or as a caller's list of fields, and come back
// from the readers exactly as the JSON writer would have put them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/guards.h"
#include "diagnostics/launch_copy.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/limits.h"
#include "diagnostics/record_line.h"
#include "diagnostics/time_forms.h"
#include "diagnostics/writer.h"
#include "journal_fixture.h"

namespace {

using diagnostics_testing::TestJournal;

constexpr std::string_view kAlnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kTokenRest = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.:+/-";
constexpr std::string_view kKeyFirst = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kKeyRest = "abcdefghijklmnopqrstuvwxyz0123456789_";
constexpr const char* kEnvelopeKeys[] = {"component", "kind", "launch_id", "seq", "ts"};

struct Draw {
  std::mt19937_64 random;

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
  bool chance(unsigned percent) { return below(100) < percent; }
  char from(std::string_view set) { return set[below(set.size())]; }

  // Lengths near the bounds come up as often as the others.
  std::size_t length(std::size_t low, std::size_t high) {
    switch (below(4)) {
      case 0: return low;
      case 1: return high;
      default: return low + below(high - low + 1);
    }
  }

  std::string token(std::size_t max = 64) {
    std::string out(1, from(kAlnum));
    for (std::size_t n = length(1, max) - 1; n > 0; --n) out += from(kTokenRest);
    return out;
  }

  std::string component() { return chance(10) ? "_" : token(chance(80) ? 12 : 64); }

  std::string path() {
    for (;;) {
      std::string out;
      switch (below(4)) {
        case 0: break;  // a leading separator
        case 1: out = "~"; break;
        case 2: out = std::string(1, from(kKeyFirst)) + ":"; break;
        default: out = component();
      }
      for (std::size_t n = length(1, 12); n > 0; --n) {
        out += chance(50) ? '/' : '\\';
        out += component();
      }
      if (diagnostics::is_safe_path(out)) return out;
    }
  }

  std::string text() {
    std::string out = chance(50) ? token() : path();
    EXPECT_TRUE(diagnostics::is_safe_token(out) || diagnostics::is_safe_path(out)) << out;
    return out;
  }

  std::string key() {
    if (chance(5)) return kEnvelopeKeys[below(5)];  // dropped: the envelope's value stands
    std::string out(1, from(kKeyFirst));
    for (std::size_t n = length(1, 40) - 1; n > 0; --n) out += from(kKeyRest);
    return out;
  }

  base::Json number() {
    switch (below(6)) {
      case 0: return std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(below(3));
      case 1: return std::numeric_limits<std::uint64_t>::max() - below(3);
      case 2: return static_cast<std::int64_t>(random());
      case 3: return static_cast<std::uint64_t>(random());
      case 4: return static_cast<std::int64_t>(below(2001)) - 1000;
      default: {
        double value = std::ldexp(static_cast<double>(random() % 1'000'000) - 500'000.0, static_cast<int>(below(80)) - 40);
        return value;
      }
    }
  }

  // A value standing at `depth`; values may stand at depths up to 4.
  base::Json value(std::size_t depth) {
    std::size_t kinds = depth < diagnostics::kMaxValueDepth - 1 ? 7 : 5;
    switch (below(kinds)) {
      case 0:
      case 1: return text();
      case 2: return number();
      case 3: return chance(50);
      case 4: return nullptr;
      case 5: {
        base::Json items = base::Json::array();
        for (std::size_t n = below(5); n > 0; --n) items.push_back(value(depth + 1));
        return items;
      }
      default: {
        base::Json members = base::Json::object();
        for (std::size_t n = below(5); n > 0; --n) members[key()] = value(depth + 1);
        return members;
      }
    }
  }

  base::Json fields() {
    base::Json out = base::Json::object();
    for (std::size_t n = below(chance(10) ? 41 : 8); n > 0; --n) out[key()] = value(1);
    return out;
  }
};

// The same fields as a caller lists them: in any order, each scalar as its own type, and
// some keys given again after their first value, which then stands.
std::vector<diagnostics::Field> as_list(const base::Json& fields, Draw& draw) {
  std::vector<diagnostics::Field> list;
  for (const auto& [key, value] : fields.get_ref<const base::Json::object_t&>()) {
    diagnostics::FieldKey field_key{std::string_view(key)};
    switch (value.type()) {
      case base::Json::value_t::string: list.push_back({field_key, value.get_ref<const std::string&>()}); break;
      case base::Json::value_t::boolean: list.push_back({field_key, value.get<bool>()}); break;
      case base::Json::value_t::number_integer: list.push_back({field_key, value.get<std::int64_t>()}); break;
      case base::Json::value_t::number_unsigned: list.push_back({field_key, value.get<std::uint64_t>()}); break;
      case base::Json::value_t::number_float: list.push_back({field_key, value.get<double>()}); break;
      case base::Json::value_t::null: list.push_back({field_key, nullptr}); break;
      default: list.push_back({field_key, value});
    }
  }
  std::shuffle(list.begin(), list.end(), draw.random);
  for (std::size_t n = draw.below(3), size = list.size(); n > 0 && size > 0; --n) {
    list.push_back({list[draw.below(size)].key, "given_again"});
  }
  return list;
}

// The line the record must make, built the general way: the envelope object written by
// the JSON writer, or the rejection marker in its place.
std::string expected_line(const diagnostics::DiagnosticsStore& store, std::uint64_t seq, std::string_view kind,
                          const base::Json& fields, base::FileTime ts) {
  base::Json record = diagnostics::build_envelope(ts, store.launch_id, seq, kind, fields);
  std::string text = base::to_compact(record);
  auto failure = diagnostics::check_payload_shape(record, 0);
  if (!failure && text.size() >= diagnostics::DiagnosticsLimits::max_record_bytes) failure = "too_large";
  if (failure) {
    text = base::to_compact(diagnostics::build_envelope(ts, store.launch_id, seq, diagnostics::kRejectedRecordKind,
                                                        {{"reason", *failure}, {"rejected_kind", kind}}));
  }
  return text;
}

TEST(RecordRoundTrip, EveryAdmittedTextComesBackAsWritten) {
  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  Draw draw{std::mt19937_64(seed)};
  std::uint64_t rejected = 0;
  for (int journal_index = 0; journal_index < 40; ++journal_index) {
    TestJournal journal;
    // The launch id is the store's own text: whatever the guards admit, it is written right.
    journal.store->launch_id = draw.text();
    std::vector<std::string> expected;
    std::vector<base::Json> expected_records;
    for (std::uint64_t seq = 1; seq <= 60; ++seq) {
      journal.manual.wall_time += draw.below(1'000'000'000);
      std::string kind = draw.token();
      base::Json fields = draw.fields();
      expected.push_back(expected_line(*journal.store, seq, kind, fields, journal.manual.wall_time));
      expected_records.push_back(base::Json::parse(expected.back()));
      rejected += expected_records.back()["kind"] == diagnostics::kRejectedRecordKind ? 1 : 0;
      if (draw.chance(50)) {
        ASSERT_TRUE(diagnostics::record_event(*journal.store, kind, fields, false)) << fields.dump();
      } else {
        auto list = as_list(fields, draw);
        ASSERT_TRUE(diagnostics::record_event(*journal.store, kind, diagnostics::RecordFields(list), false))
            << fields.dump();
      }
    }

    // The writer's bytes are the JSON writer's, line for line.
    auto lines = journal.lines();
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i + 1;

    // Both readers take every line as a record, as it was written.
    auto content = diagnostics::read_launch_file(journal.file);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->malformed_lines, 0u);
    ASSERT_EQ(content->records.size(), expected_records.size());
    for (std::size_t i = 0; i < expected_records.size(); ++i) {
      ASSERT_EQ(content->records[i], expected_records[i]) << "line " << i + 1;
    }
    auto copy = diagnostics::read_launch_copy(journal.file);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->summary.malformed_lines, 0u);
    EXPECT_EQ(copy->summary.records, expected.size());
    EXPECT_EQ(copy->text, testing_support::read_text(journal.file));
  }
  // The draw reaches the limits too: some records are refused for their size or keys.
  EXPECT_GT(rejected, 0u);
}

}  // namespace
