/*
 * Tests the writer that turns events into JSON lines in a launch's journal file, and the small
 * store of hook statuses kept beside it. Tests build a fresh TestJournal, send records through
 * record_event, then read the file back and compare the text, the sequence numbers and the
 * writer's counters. The journal's clock is replaceable, so timestamps and lock waits are exact
 * and cost no real time. Several tests set the writer's counters, file or lock by hand to reach a
 * limit or a failure directly, so they depend on those fields keeping their meaning.
 */
#include "diagnostics/writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "diagnostics/guards.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/record_line.h"
#include "diagnostics/writer_access.h"
#include "journal_fixture.h"

namespace {

using diagnostics::record_event;
using diagnostics::RateLimit;
using diagnostics_testing::kSampleId;
using diagnostics_testing::TestJournal;
using namespace std::chrono_literals;

TEST(RecordWriter, EnvelopeTextsAreEscapedAsJsonNeeds) {
  // A path with backslashes passes the guards; in the envelope as in the fields it must be
  // escaped, or the reader counts the line as malformed.
  TestJournal journal;
  // The C++ literal holds one backslash, so the id is the five characters ab\cd. The raw string
  // expected below shows the two backslashes that JSON needs for it.
  journal.store->launch_id = "ab\\cd";
  EXPECT_TRUE(record_event(*journal.store, "shell.setup", {{"dir", "C:\\Users\\x"}}, false));
  auto lines = journal.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"component":"shell","dir":"C:\\Users\\x","kind":"shell.setup","launch_id":"ab\\cd","seq":1,)"
                      R"("ts":"2026-03-04T05:06:07.891Z"})");
  // Reading back through the real reader closes the loop: the line has to parse, and the id has to
  // return with its single backslash.
  auto content = diagnostics::read_launch_file(journal.file);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->malformed_lines, 0u);
  ASSERT_EQ(content->records.size(), 1u);
  EXPECT_EQ(content->records[0]["launch_id"], "ab\\cd");
}

// Envelope keys and caller fields are sorted together as one object, so "ok" and "reason" land
// between "launch_id" and "seq" and not after the envelope.
TEST(RecordWriter, WritesOneCompactLineWithSortedEnvelopeAndFields) {
  TestJournal journal;
  EXPECT_TRUE(record_event(*journal.store, "launch.start", {{"reason", "user_quit"}, {"ok", true}}, true));
  EXPECT_TRUE(record_event(*journal.store, "shell.setup", base::Json::object(), false));
  auto lines = journal.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string("{\"component\":\"shell\",\"kind\":\"launch.start\",\"launch_id\":\"") + kSampleId +
                          "\",\"ok\":true,\"reason\":\"user_quit\",\"seq\":1,\"ts\":\"2026-03-04T05:06:07.891Z\"}");
  EXPECT_EQ(journal.records()[1]["seq"], 2);
  EXPECT_EQ(journal.store->writer.records, 2u);
  // The byte count has to equal the size of the file, so it covers the line endings as well as the
  // JSON. The byte cap is judged by this count.
  EXPECT_EQ(journal.store->writer.bytes, testing_support::read_text(journal.file).size());
}

TEST(RecordWriter, TakesTheTimeOfTheCall) {
  TestJournal journal;
  // Wall time counts in steps of 100 ns, so 10,000 steps make the one millisecond seen in the
  // expected timestamp.
  journal.manual.wall_time = base::kUnixEpochFileTime + 10'000;  // 1 ms after the epoch
  record_event(*journal.store, "a.b", base::Json::object(), false);
  EXPECT_EQ(journal.records()[0]["ts"], "1970-01-01T00:00:00.001Z");
}

// The first segment has to match exactly, case included: "Runner" falls back to "shell". The
// segment and the component can differ, as "update" gives "updater" while "updater" itself is not
// recognised. A kind that fails the guard is written as "other", and the component follows the
// written kind, so "runner.bang!" ends up under "shell" and not "runner".
TEST(RecordWriter, ComponentComesFromTheFirstSegmentOfTheKind) {
  struct Case {
    const char* kind;
    const char* written_kind;
    const char* component;
  } cases[] = {
      {"runner.adopted", "runner.adopted", "runner"},
      {"runner", "runner", "runner"},
      {"update.ready", "update.ready", "updater"},
      {"updater.ready", "updater.ready", "shell"},
      {"webview.ready", "webview.ready", "webview"},
      {"frontend.error", "frontend.error", "frontend"},
      {"diagnostics.retention", "diagnostics.retention", "diagnostics"},
      {"Runner.adopted", "Runner.adopted", "shell"},
      {"shell.window_hidden", "shell.window_hidden", "shell"},
      {"has space", "other", "shell"},
      {"runner.bang!", "other", "shell"},
      {"", "other", "shell"},
  };
  // All cases share one journal, so record i belongs to case i. The size assertion below has to
  // stop the test before the loop if a line is missing, or the indexes would no longer match.
  TestJournal journal;
  for (const auto& c : cases) record_event(*journal.store, c.kind, base::Json::object(), false);
  auto records = journal.records();
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i]["kind"], cases[i].written_kind) << cases[i].kind;
    EXPECT_EQ(records[i]["component"], cases[i].component) << cases[i].kind;
  }
}

// Caller fields that use an envelope name are silently replaced, not rejected, and the other
// fields survive. Comparing the whole object also shows that no second copy is kept under another
// name.
TEST(RecordWriter, EnvelopeStandsOverFieldsOfTheSameName) {
  TestJournal journal;
  base::Json fields = {{"kind", "fake"}, {"seq", 99}, {"ts", "x"}, {"launch_id", "y"}, {"component", "z"}, {"n", 1}};
  record_event(*journal.store, "shell.x", fields, false);
  auto record = journal.records().at(0);
  EXPECT_EQ(record, (base::Json{{"component", "shell"}, {"kind", "shell.x"}, {"launch_id", kSampleId}, {"n", 1},
                                {"seq", 1}, {"ts", "2026-03-04T05:06:07.891Z"}}));
}

// Gives the keys f0, f1 and so on, none of which is an envelope name. The five envelope keys
// therefore come on top: 35 fields make 40 keys, the most a record may have, and 36 make 41.
base::Json fields_with(std::size_t count) {
  base::Json fields = base::Json::object();
  for (std::size_t i = 0; i < count; ++i) fields["f" + std::to_string(i)] = i;
  return fields;
}

// Fields whose record is exactly `length` bytes of compact JSON: two arrays of big
// numbers, a third of a chosen length, and a token that makes up the rest.
base::Json fields_of_length(std::size_t length) {
  // Each UINT64_MAX is 20 digits, so one more element adds at most 21 bytes with its comma. That
  // is less than the 64 bytes the token may cover, so no length within reach is stepped over. The
  // arrays stop at 64 elements because 65 would be rejected as too_many_items before the size
  // mattered.
  for (std::size_t count = 0; count <= 64; ++count) {
    base::Json fields = {{"a", base::Json(std::vector<std::uint64_t>(64, UINT64_MAX))},
                         {"b", base::Json(std::vector<std::uint64_t>(64, UINT64_MAX))},
                         {"c", base::Json(std::vector<std::uint64_t>(count, UINT64_MAX))},
                         {"d", ""}};
    // Measured with sequence number 1, the sample id and the sample time. The result holds for a
    // written record only while its own values take as many bytes: sequence number 2 does, 10
    // would be one byte longer.
    std::size_t without_token = base::to_compact(diagnostics::build_envelope(
        diagnostics_testing::kSampleTime, kSampleId, 1, "x.y", fields)).size();
    // The strict comparison leaves at least one byte for the token. It also keeps the unsigned
    // subtraction from wrapping when the record is already too long.
    if (without_token < length && length - without_token <= 64) {
      // The letter needs no escaping, so n letters lengthen the line by exactly n bytes. Without
      // spaces the token also passes the free text guard.
      fields["d"] = std::string(length - without_token, 't');
      return fields;
    }
  }
  // ADD_FAILURE is used because the ASSERT macros return without a value and can't be used in a
  // function that returns Json.
  ADD_FAILURE() << "no fields of length " << length;
  return base::Json::object();
}

// A record that breaks a rule is not lost: a marker takes its place in the file and names the rule
// and the kind.
TEST(RecordWriter, RecordsThatBreakTheRulesBecomeRejectionMarkers) {
  struct Case {
    const char* what;
    std::string kind;
    base::Json fields;
    const char* reason;  // nullptr: written as it is
  } cases[] = {
      {"array", "shell.a", base::Json::array({1}), "not_an_object"},
      {"text", "shell.a", base::Json("word"), "not_an_object"},
      {"null", "shell.a", base::Json(), "not_an_object"},
      {"free text", "shell.a", {{"message", "could not open C:\\Users\\bob"}}, "free_text"},
      {"bad key", "shell.a", {{"Message", 1}}, "bad_key"},
      {"too deep", "shell.a", {{"a", {{"b", {{"c", {{"d", {{"e", 1}}}}}}}}}}, "too_deep"},
      {"too many items", "shell.a", {{"a", base::Json(std::vector<int>(65, 0))}}, "too_many_items"},
      {"35 fields", "shell.a", fields_with(35), nullptr},
      {"36 fields", "shell.a", fields_with(36), "too_many_keys"},
      {"unsafe kind keeps its check", "bad kind", base::Json::array(), "not_an_object"},
  };
  for (const auto& c : cases) {
    TestJournal journal;
    // True even for the rejected cases, since a line was written. A caller can't tell from the
    // result whether its own record or a marker went out.
    EXPECT_TRUE(record_event(*journal.store, c.kind, c.fields, false)) << c.what;
    auto lines = journal.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    auto record = base::Json::parse(lines[0]);
    EXPECT_EQ(record["seq"], 1) << c.what;
    if (!c.reason) {
      EXPECT_EQ(record["kind"], c.kind) << c.what;
      continue;
    }
    // The whole marker is compared, so nothing from the offending fields may leak into it. The
    // rejected kind passes the guard too: "bad kind" appears only as "other".
    EXPECT_EQ(record, (base::Json{{"component", "diagnostics"}, {"kind", "diagnostics.rejected_record"},
                                  {"launch_id", kSampleId}, {"reason", c.reason},
                                  {"rejected_kind", c.kind == "bad kind" ? "other" : c.kind}, {"seq", 1},
                                  {"ts", "2026-03-04T05:06:07.891Z"}}))
        << c.what;
  }
}

// A caller's list of fields makes the line the same fields make as an object: its keys
// sorted, a key given twice keeping its first value, a key written as a literal judged
// like any other, and the key limit counted over distinct keys.
TEST(RecordWriter, AListOfFieldsMakesTheLineAnObjectWould) {
  TestJournal journal;
  // "kind" is given as a field here to show that the envelope also wins over a list, and the
  // second "alpha" must not replace the first.
  EXPECT_TRUE(record_event(*journal.store, "shell.a",
                           {{"zeta", 1}, {"alpha", "first"}, {"alpha", "second"}, {"kind", "not_this"}}, false));
  EXPECT_TRUE(record_event(*journal.store, "shell.a", {{"Alpha", 1}}, false));
  std::vector<std::string> keys;
  for (int i = 0; i < 35; ++i) keys.push_back("key_" + std::to_string(i));
  std::vector<diagnostics::Field> each_key_twice;
  // Two rounds give 70 entries but only 35 distinct keys, which with the five envelope keys is
  // exactly the 40 allowed. The key added later makes 36 distinct keys, 41 in all, and that record
  // is rejected.
  for (int round = 0; round < 2; ++round) {
    for (const auto& key : keys) each_key_twice.push_back({key, round});
  }
  EXPECT_TRUE(record_event(*journal.store, "shell.a", diagnostics::RecordFields(each_key_twice), false));
  keys.push_back("key_35");
  each_key_twice.push_back({keys.back(), 0});
  EXPECT_TRUE(record_event(*journal.store, "shell.a", diagnostics::RecordFields(each_key_twice), false));

  auto lines = journal.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(R"({"alpha":"first","component":"shell","kind":"shell.a","launch_id":")") +
                          kSampleId + R"(","seq":1,"ts":"2026-03-04T05:06:07.891Z","zeta":1})");
  auto records = journal.records();
  EXPECT_EQ(records[1]["reason"], "bad_key");
  EXPECT_EQ(records[2]["kind"], "shell.a");
  // Zero is the value from the first round; a 1 here would mean that the later duplicate had won.
  EXPECT_EQ(records[2]["key_34"], 0);
  EXPECT_EQ(records[3]["reason"], "too_many_keys");
}

// The writer writes the line without building the record object; the line must be what
// the record object gives, written compactly, and a rejection must name the first
// failure the shape check finds in that object, or its size.
TEST(RecordWriter, LineIsTheRecordObjectWrittenCompactly) {
  base::Json with_envelope_names = fields_with(35);
  with_envelope_names["seq"] = 7;  // 36 fields, 40 keys with the envelope: still allowed
  // 64 texts of 64 bytes: more than a line may hold on its own.
  const base::Json beyond_a_line(64, std::string(64, 'x'));
  struct Case {
    const char* what;
    base::Json fields;
  } cases[] = {
      {"empty", base::Json::object()},
      {"keys around the envelope's",
       {{"a", 1}, {"kind_of", 2}, {"launch", 3}, {"launch_id_old", 4}, {"seq2", 5}, {"t", 6}, {"tz", 7}, {"z", 8}}},
      {"numbers", {{"neg", -42}, {"big", UINT64_MAX}, {"small", INT64_MIN}, {"float", 0.1}, {"whole_float", 2.0},
                   {"exp", 1e300}}},
      {"flags and null", {{"yes", true}, {"no", false}, {"none", nullptr}}},
      {"windows path", {{"dir", "C:\\Users\\_\\AppData"}}},
      {"nesting", {{"list", {1, "two", {{"three", {3, nullptr}}}, base::Json::array(), base::Json::object()}}}},
      {"envelope names", with_envelope_names},
      {"too many keys", fields_with(36)},
      {"bad key after envelope names", {{"seq", 1}, {"zz-top", 1}}},
      {"free text before a bad key", {{"a", "two words"}, {"b_", {{"Bad", 1}}}}},
      {"deep", {{"a", {{"b", {{"c", {{"d", {{"e", 1}}}}}}}}}}},
      {"too long", {{"a", beyond_a_line}, {"b", beyond_a_line}}},
      {"free text after the line is too long", {{"a", beyond_a_line}, {"b", "two words"}}},
  };
  for (const auto& c : cases) {
    TestJournal journal;
    record_event(*journal.store, "shell.check", c.fields, false);
    // The reference result, built the slow way. It assumes sequence number 1 and the sample time,
    // which is why each case gets its own journal.
    base::Json object = diagnostics::build_envelope(diagnostics_testing::kSampleTime, kSampleId, 1, "shell.check", c.fields);
    auto failure = diagnostics::check_payload_shape(object, 0);
    // Size is looked at only when the shape is sound, so a shape failure wins over too_large. In
    // the last case the first array alone overruns the line, yet the writer has to go on checking
    // and report the free text that follows it.
    if (!failure && base::to_compact(object).size() >= 4096) failure = "too_large";
    auto lines = journal.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    if (!failure) {
      EXPECT_EQ(lines[0], base::to_compact(object)) << c.what;
    } else {
      EXPECT_EQ(base::Json::parse(lines[0])["reason"], *failure) << c.what;
    }
  }
}

// The writer remembers the launch id it last found safe; a changed id is judged again.
TEST(RecordWriter, EachRecordCarriesTheLaunchIdAsItStandsThen) {
  TestJournal journal;
  // "two words" comes straight after an accepted id, so a writer that relied on its remembered
  // verdict would let it through. The sample id at the end shows that a rejection doesn't stick
  // either.
  const std::string ids[] = {"", std::string(kSampleId), "C:\\launch\\7", "two words", std::string(kSampleId)};
  for (const auto& id : ids) {
    journal.store->launch_id = id;
    // An unsafe id still gives true, because the rejection marker is written in place of the
    // record.
    ASSERT_TRUE(record_event(*journal.store, "shell.check", base::Json::object(), false)) << id;
  }
  auto records = journal.records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0]["reason"], "free_text");
  EXPECT_EQ(records[1]["launch_id"], kSampleId);
  EXPECT_EQ(records[2]["launch_id"], "C:\\launch\\7");
  EXPECT_EQ(records[3]["reason"], "free_text");
  EXPECT_EQ(records[4]["launch_id"], kSampleId);
  EXPECT_EQ(records[4]["kind"], "shell.check");
}

// The two lengths sit on either side of the limit: 4095 bytes are written as they are, 4096 become
// a marker.
TEST(RecordWriter, LineIsShorterThan4096BytesBeforeItsLineFeed) {
  TestJournal journal;
  ASSERT_TRUE(record_event(*journal.store, "x.y", fields_of_length(4095), false));
  ASSERT_TRUE(record_event(*journal.store, "x.y", fields_of_length(4096), false));
  auto lines = journal.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 4095u);
  EXPECT_EQ(base::Json::parse(lines[0])["kind"], "x.y");
  auto rejected = base::Json::parse(lines[1]);
  EXPECT_EQ(rejected["reason"], "too_large");
  // The marker takes the number the rejected record would have had, so the sequence has no gap.
  EXPECT_EQ(rejected["seq"], 2);
}

// Of 65 calls, 60 are written, the 61st leaves the marker in its place and the last four leave
// nothing. The limit binds only calls that pass a RateLimit, so "frontend.ready" still gets
// through, and "webview" has a count of its own.
TEST(RecordWriter, RateLimitPassesTheLimitThenMarksOnceAndDrops) {
  TestJournal journal;
  RateLimit frontend{"frontend", 60};
  int written = 0;
  // The result is added as 0 or 1. The call that produces the marker returns false, so the sum is
  // 60 and not 61.
  for (int i = 0; i < 65; ++i) written += record_event(*journal.store, "frontend.error", base::Json::object(), false, frontend);
  EXPECT_TRUE(record_event(*journal.store, "webview.failed", base::Json::object(), false, RateLimit{"webview", 50}));
  EXPECT_TRUE(record_event(*journal.store, "frontend.ready", base::Json::object(), false));

  EXPECT_EQ(written, 60);
  auto records = journal.records();
  ASSERT_EQ(records.size(), 63u);
  EXPECT_EQ(records[59]["kind"], "frontend.error");
  EXPECT_EQ(records[60]["kind"], "diagnostics.rate_limited");
  EXPECT_EQ(records[60]["source"], "frontend");
  EXPECT_EQ(records[60]["limit"], 60);
  EXPECT_EQ(records[61]["kind"], "webview.failed");
  // The marker uses number 61 and dropped records use none, so numbers run from 1 to 63 without a
  // gap.
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i]["seq"], i + 1);
  // The 61st call counts as dropped although its marker was written, hence five and not four. The
  // count per source below goes on rising after the limit and reaches 65.
  EXPECT_EQ(journal.store->writer.dropped, 5u);
  EXPECT_EQ(journal.store->writer.rate_counts.at("frontend"), 65u);
}

TEST(RecordWriter, RecordCapMarksOnceAndLeavesAReserveForCriticalRecords) {
  TestJournal journal;
  auto& writer = journal.store->writer;
  // Set by hand to stand at the cap without writing 4000 lines. The sequence number is separate
  // from this count, so the marker still gets number 1.
  writer.records = 4000;
  writer.bytes = 1000;
  EXPECT_FALSE(record_event(*journal.store, "shell.a", base::Json::object(), false));
  EXPECT_FALSE(record_event(*journal.store, "shell.b", base::Json::object(), false));
  auto lines = journal.lines();
  ASSERT_EQ(lines.size(), 1u);
  auto marker = base::Json::parse(lines[0]);
  EXPECT_EQ(marker["kind"], "diagnostics.capped");
  // The marker reports the counts as they stood before its own line was added.
  EXPECT_EQ(marker["records"], 4000);
  EXPECT_EQ(marker["bytes"], 1000);
  EXPECT_EQ(marker["seq"], 1);

  // Critical records pass until the file holds 4100 lines, without a second marker.
  writer.records = 4099;
  EXPECT_TRUE(record_event(*journal.store, "shutdown.intent", base::Json::object(), true));
  EXPECT_FALSE(record_event(*journal.store, "shutdown.completed", base::Json::object(), true));
  EXPECT_EQ(journal.lines().size(), 2u);
  EXPECT_EQ(writer.records, 4100u);
  // The two ordinary records and the last critical one; the marker itself is not a drop.
  EXPECT_EQ(writer.dropped, 3u);
  EXPECT_TRUE(writer.capped);
}

TEST(RecordWriter, ByteCapCountsBeforeTheWrite) {
  TestJournal journal;
  auto& writer = journal.store->writer;
  writer.bytes = 2'097'151;  // one byte below the cap: the line that crosses it is written whole
  EXPECT_TRUE(record_event(*journal.store, "shell.a", base::Json::object(), false));
  EXPECT_FALSE(record_event(*journal.store, "shell.b", base::Json::object(), false));
  EXPECT_EQ(journal.records().at(1)["kind"], "diagnostics.capped");
  // The critical reserve works the same way for bytes: at this count one more critical line is let
  // through whole, and the bytes it adds make the next one fail.
  writer.bytes = 2'162'687;
  EXPECT_TRUE(record_event(*journal.store, "shell.panic", base::Json::object(), true));
  EXPECT_FALSE(record_event(*journal.store, "shell.panic", base::Json::object(), true));
  EXPECT_EQ(journal.lines().size(), 3u);
}

// A record made while its own thread holds the writer, as from a panic in the middle of a write,
// could never get the lock. It has to fail at once instead of waiting out the full time on itself.
TEST(RecordWriter, RecordFromAThreadAlreadyWritingIsDroppedAtOnce) {
  TestJournal journal;
  auto start = journal.manual.monotonic_ns.load();
  {
    diagnostics::WriterAccess outer(*journal.store);
    ASSERT_TRUE(outer.acquired());
    EXPECT_FALSE(record_event(*journal.store, "shell.panic", {{"code", "x"}}, true));
    // The refused inner call must leave the thread's mark in place, since the outer access still
    // holds the writer.
    EXPECT_TRUE(diagnostics::thread_is_writing());
  }
  EXPECT_FALSE(diagnostics::thread_is_writing());
  EXPECT_EQ(journal.manual.monotonic_ns.load(), start);  // no wait
  // Counted on the store and not on the writer, whose own count belongs to the holder of the lock.
  EXPECT_EQ(journal.store->dropped.load(), 1u);
  EXPECT_TRUE(record_event(*journal.store, "shell.after", base::Json::object(), false));
  EXPECT_EQ(journal.records().at(0)["seq"], 1);
}

TEST(RecordWriter, FailureWhileHoldingTheWriterReleasesIt) {
  TestJournal journal;
  try {
    // Leaving the block by an exception runs the destructor, which has to give back both the lock
    // and the thread's mark. If either stayed, later records from this thread would be dropped.
    diagnostics::WriterAccess access(*journal.store);
    ASSERT_TRUE(access.acquired());
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(diagnostics::thread_is_writing());
  auto start = journal.manual.monotonic_ns.load();
  EXPECT_TRUE(record_event(*journal.store, "shell.after", base::Json::object(), false));
  EXPECT_EQ(journal.manual.monotonic_ns.load(), start);  // the lock was free at once
}

TEST(RecordWriter, GivesUpAfter250msWhileAnotherHolderKeepsTheLock) {
  TestJournal journal;
  // Taking the lock directly, without WriterAccess, leaves this thread unmarked. record_event
  // therefore treats the lock as held by someone else and waits, with no second thread needed.
  ASSERT_TRUE(journal.store->writer_lock.try_lock());
  auto start = journal.manual.monotonic_ns.load();
  EXPECT_FALSE(record_event(*journal.store, "shell.a", base::Json::object(), false));
  auto waited = std::chrono::nanoseconds(journal.manual.monotonic_ns.load() - start);
  EXPECT_GE(waited, 250ms);
  // The lock is tried again after pauses of 1 ms, so the wait may pass the limit by one pause at
  // most.
  EXPECT_LE(waited, 251ms);
  EXPECT_EQ(journal.store->dropped.load(), 1u);
  EXPECT_FALSE(diagnostics::thread_is_writing());
  journal.store->writer_lock.unlock();
  EXPECT_TRUE(journal.lines().empty());
}

TEST(RecordWriter, RetriesUntilTheLockIsFree) {
  TestJournal journal;
  ASSERT_TRUE(journal.store->writer_lock.try_lock());
  int pauses = 0;
  journal.store->clock.sleep = [&](base::Duration pause) {
    EXPECT_EQ(pause, 1ms);
    // Time has to move with each pause, or the time limit would play no part. The 100 pauses come
    // to 100 ms, well within the 250 ms allowed.
    journal.manual.advance(pause);
    // The lock is released inside the hundredth pause, so the very next try gets it and no further
    // pause is counted.
    if (++pauses == 100) journal.store->writer_lock.unlock();
  };
  EXPECT_TRUE(record_event(*journal.store, "shell.a", base::Json::object(), false));
  EXPECT_EQ(pauses, 100);
  EXPECT_EQ(journal.lines().size(), 1u);
}

TEST(RecordWriter, FailedWriteMakesTheWriterUnavailableForGood) {
  TestJournal journal;
  auto& writer = journal.store->writer;
  ::close(writer.file);
  // Linux lets /dev/full be opened for writing but fails each write with "no space left", which
  // brings about a full disk without filling one.
  writer.file = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer.file, 0);
  EXPECT_FALSE(record_event(*journal.store, "shell.a", base::Json::object(), false));
  EXPECT_FALSE(writer.available);
  EXPECT_EQ(writer.unavailable_reason, "storage_full");
  EXPECT_EQ(writer.file, -1);
  EXPECT_EQ(writer.dropped, 1u);
  // Being critical doesn't help once the writer is unavailable: the record is dropped and counted.
  EXPECT_FALSE(record_event(*journal.store, "shell.b", base::Json::object(), true));
  EXPECT_EQ(writer.dropped, 2u);
  EXPECT_EQ(writer.seq, 1u);  // the dropped record consumed no sequence number
}

TEST(RecordWriter, UnavailableWriterDropsAndCounts) {
  TestJournal journal;
  auto& writer = journal.store->writer;
  ::close(writer.file);
  writer.file = -1;
  // Available but without a file: the first write finds out.
  EXPECT_FALSE(record_event(*journal.store, "shell.a", base::Json::object(), false));
  EXPECT_EQ(writer.unavailable_reason, "no_file");
  EXPECT_FALSE(writer.available);
  // Replaced by hand so that the final check can show that later drops leave the stored reason
  // alone.
  writer.unavailable_reason = "no_data_dir";
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(record_event(*journal.store, "shell.b", base::Json::object(), false));
  EXPECT_EQ(writer.dropped, 3u);
  EXPECT_EQ(writer.unavailable_reason, "no_data_dir");
}

TEST(RecordWriter, ConcurrentWritersGiveWholeLinesInSequence) {
  TestJournal journal;
  // Waits never run out, so every record is written, however the threads interleave.
  journal.store->clock.monotonic = [] { return base::Instant{}; };
  // Real threads compete here, so a pause has to let the holder of the lock run.
  journal.store->clock.sleep = [](base::Duration) { std::this_thread::yield(); };
  constexpr int kThreads = 8;
  // 8 times 300 is 2400 records, below the cap of 4000, so no marker disturbs the count or the
  // sequence.
  constexpr int kEach = 300;
  std::vector<base::Thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.push_back(base::spawn_thread("writer-" + std::to_string(t), [&, t] {
      for (int i = 0; i < kEach; ++i) {
        record_event(*journal.store, "runner.tick", {{"thread", t}, {"i", i}, {"pad", std::string(40, 'p')}}, i % 50 == 0);
      }
    }));
  }
  for (auto& thread : threads) thread.join();

  auto records = journal.records();  // throws on a torn line
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kEach));
  // Holds the next "i" expected from each thread. Threads may interleave freely, but one thread's
  // records must neither swap nor go missing.
  std::vector<int> next(kThreads, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i]["seq"], i + 1);
    int t = records[i]["thread"];
    EXPECT_EQ(records[i]["i"], next[t]++);  // each thread's own records keep their order
  }
  // Both counts matter: the store's grows when the lock is not obtained, the writer's when a
  // record is refused under the lock.
  EXPECT_EQ(journal.store->dropped.load() + journal.store->writer.dropped, 0u);
}

TEST(HookStatus, KeepsTheLatestSafeStatusByName) {
  TestJournal journal;
  auto& store = *journal.store;
  EXPECT_TRUE(diagnostics::snapshot_hooks(store).empty());
  diagnostics::set_hook_status(store, "panic_hook", "installing");
  diagnostics::set_hook_status(store, "panic_hook", "installed");
  // Names and statuses pass a guard before they are kept. A status with a space becomes "other",
  // and an unsafe name is filed under the key "other".
  diagnostics::set_hook_status(store, "webview_process_failed", "not supported");
  diagnostics::set_hook_status(store, "bad name", "installed");
  EXPECT_EQ(diagnostics::snapshot_hooks(store), (std::map<std::string, std::string>{
                                                    {"other", "installed"},
                                                    {"panic_hook", "installed"},
                                                    {"webview_process_failed", "other"},
                                                }));
}

TEST(HookStatus, PoisonedLockChangesNothingAndReadsEmpty) {
  TestJournal journal;
  auto& store = *journal.store;
  diagnostics::set_hook_status(store, "panic_hook", "installed");
  store.hooks.poison();
  diagnostics::set_hook_status(store, "other_hook", "installed");
  EXPECT_TRUE(diagnostics::snapshot_hooks(store).empty());
  // Looks past the poisoning at the map itself: the old entry is still there and the new one was
  // not added, so the empty snapshot comes from the poisoning and not from a cleared map.
  EXPECT_EQ(store.hooks.lock()->size(), 1u);
}

}  // namespace
