/*
 * Writes launch files by hand and checks how the previous launch is judged from them. The
 * judgement goes from the newest file backwards, passing over launches that ended at the instance
 * check, then sums up the chosen file's records and derives a verdict from its shutdown records
 * and, where those are missing, from a check whether its process still runs. Processes are
 * scripted through the headless port, so no real process decides a result. The last tests cover
 * the crash count since that launch and the two JSON forms of the summary.
 */
#include "diagnostics/verdict.h"

#include <gtest/gtest.h>

#include "diagnostics/time_forms.h"
#include "journal_fixture.h"
#include "port/headless/process_probe_script.h"
#include "port/process_probe.h"

namespace {

using diagnostics::judge_previous_launch;
using diagnostics::LaunchVerdict;
using diagnostics_testing::kSampleTime;
using diagnostics_testing::launch_name;
using diagnostics_testing::ProcessScriptReset;
using testing_support::TempDir;

// Compared with the file name of a running program without regard to letter case; a longer name
// that merely starts with it does not match.
constexpr const char* kOwnName = "orvantide-desktop";

// The keys are not in ascending order, so this line is not in the writer's own form and goes
// through the general reading. Tests that need the other form rewrite it first.
std::string start_record(std::int64_t pid) {
  return R"({"kind":"launch.start","ts":"2026-03-04T05:06:07.891Z","desktop_version":"0.1.53","pid":)" +
         std::to_string(pid) + "}";
}
const std::string kIntent = R"({"kind":"shutdown.intent","reason":"user_quit","ts":"2026-03-04T06:00:00.000Z"})";
const std::string kCompleted = R"({"kind":"shutdown.completed","uptime_ms":5,"ts":"2026-03-04T06:00:01.000Z"})";
const std::string kChecking = R"({"kind":"instance.checking","ts":"2026-03-04T06:00:02.000Z"})";

// Launch files oldest first, one per list of lines.
std::vector<diagnostics::LaunchFileEntry> write_files(const TempDir& dir,
                                                      const std::vector<std::vector<std::string>>& files) {
  // The names lie one second apart (10,000,000 ticks) because the time in a file name stops at the
  // seconds; closer times would not order the files by time.
  for (unsigned i = 0; i < files.size(); ++i) {
    diagnostics_testing::write_launch_file(dir.path(), launch_name(kSampleTime + i * 10'000'000ULL, i), files[i]);
  }
  return diagnostics::list_launch_files(dir.path());
}

TEST(PreviousLaunch, VerdictFollowsTheShutdownRecordsAndTheProcessCheck) {
  const std::uint32_t own_pid = port::current_process_id();
  // Completion settles the verdict with or without an intent, and an intent alone names what is
  // missing. A launch with neither is probed by pid, but a pid of 0 or of this very process is not
  // taken for the earlier launch, even when the port reports a matching program there. Lines that
  // are not JSON, not an object, or an object such as {"Bad":1} count as malformed and do not hide
  // a completion among them.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::optional<std::pair<std::uint32_t, std::string>> running;  // a process the port reports
    LaunchVerdict verdict;
    std::optional<std::string> intent_reason;
    std::uint64_t records, malformed;
  } cases[] = {
      {"clean with reason", {start_record(4242), kIntent, kCompleted}, std::nullopt, LaunchVerdict::clean, "user_quit", 3, 0},
      {"completed without intent", {start_record(4242), kCompleted}, std::nullopt, LaunchVerdict::clean, std::nullopt, 2, 0},
      {"intent without completion", {start_record(4242), kIntent}, std::nullopt, LaunchVerdict::intent_without_completion,
       "user_quit", 2, 0},
      {"intent without a readable reason", {start_record(4242), R"({"kind":"shutdown.intent","reason":7})"},
       std::nullopt, LaunchVerdict::intent_without_completion, "unknown", 2, 0},
      {"no completion marker", {start_record(4242)}, std::nullopt, LaunchVerdict::no_completion_marker, std::nullopt, 1, 0},
      {"still running, same program in other letter case", {start_record(4242)},
       std::make_pair(4242u, std::string("/opt/Orvantide/ORVANTIDE-DESKTOP")), LaunchVerdict::possibly_still_running,
       std::nullopt, 1, 0},
      {"running another program", {start_record(4242)}, std::make_pair(4242u, std::string("/usr/bin/orvantide-desktop2")),
       LaunchVerdict::no_completion_marker, std::nullopt, 1, 0},
      {"a pid that is this process", {start_record(own_pid)},
       std::make_pair(own_pid, std::string("/opt/orvantide-desktop")), LaunchVerdict::no_completion_marker,
       std::nullopt, 1, 0},
      {"pid 0", {start_record(0)}, std::make_pair(0u, std::string("/opt/orvantide-desktop")),
       LaunchVerdict::no_completion_marker, std::nullopt, 1, 0},
      {"malformed lines only", {"not json", R"({"Bad":1})", "[1]"}, std::nullopt, LaunchVerdict::unreadable,
       std::nullopt, 0, 3},
      {"empty file", {}, std::nullopt, LaunchVerdict::unreadable, std::nullopt, 0, 0},
      {"completion among malformed lines", {"{", kCompleted, "}"}, std::nullopt, LaunchVerdict::clean, std::nullopt, 1, 2},
  };
  for (const auto& c : cases) {
    ProcessScriptReset reset;
    if (c.running) port::headless::script_process(c.running->first, c.running->second);
    TempDir dir;
    // An older, cleanly ended launch goes first, so a verdict taken from the wrong file would show
    // up as clean with one record.
    auto prior = judge_previous_launch(write_files(dir, {{kCompleted}, c.lines}), kOwnName);
    ASSERT_TRUE(prior) << c.what;
    EXPECT_EQ(prior->file, launch_name(kSampleTime + 10'000'000ULL, 1)) << c.what;  // the newest
    EXPECT_EQ(prior->verdict, c.verdict) << c.what;
    EXPECT_EQ(prior->intent_reason, c.intent_reason) << c.what;
    EXPECT_EQ(prior->records, c.records) << c.what;
    EXPECT_EQ(prior->malformed_lines, c.malformed) << c.what;
  }
}

// A later start record replaces the values of an earlier one: pid 1 and 0.1.50 give way to 4242
// and 0.1.53. The closing record has a number as kind and as ts, so it adds to the count but
// leaves the last usable values in place.
TEST(PreviousLaunch, SummaryKeepsTheLastStartAndTheLastSafeValues) {
  TempDir dir;
  auto files = write_files(
      dir, {{R"({"kind":"launch.start","ts":"2026-03-01T00:00:00.000Z","pid":1,"desktop_version":"0.1.50"})",
             start_record(4242), R"({"kind":"runner.adopted","ts":"2026-03-04T05:10:00.000Z"})",
             R"({"kind":7,"ts":5})"}});
  auto prior = judge_previous_launch(files, kOwnName);
  ASSERT_TRUE(prior);
  // No record here carries a launch id; it comes from the file's name, which was made with index
  // 0.
  EXPECT_EQ(prior->launch_id, "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(prior->started_at, "2026-03-04T05:06:07.891Z");
  EXPECT_EQ(prior->desktop_version, "0.1.53");
  EXPECT_EQ(prior->pid, 4242u);
  EXPECT_EQ(prior->last_ts, "2026-03-04T05:10:00.000Z");  // the last record's ts is not a text
  EXPECT_EQ(prior->last_kind, "runner.adopted");
  EXPECT_EQ(prior->records, 4u);
}

// The writer's own lines (compact, keys in order) are read in one pass without a JSON value
// each; any other line by the general reading. Both must judge a launch alike.
TEST(PreviousLaunch, TheWritersFormIsJudgedAsAnyOtherForm) {
  // The lists aim at places where two readers could differ: escaped characters, values that are
  // not safe tokens, pids at and beyond 32 bits, nested values, repeated start records, blank
  // lines and lines that are not JSON.
  const std::vector<std::vector<std::string>> files = {
      {start_record(4242), kIntent, kCompleted},
      {start_record(4242), kIntent, R"({"kind":"runner.adopted","ts":"not a safe token"})"},
      {start_record(0), R"({"kind":"shutdown.intent","reason":"a\\b","ts":"2026-03-04T06:00:00.000Z"})"},
      {R"({"kind":"launch.start","pid":4294967295,"desktop_version":"0.1.53 beta"})", kChecking},
      {R"({"pid":4294967296,"kind":"launch.start"})", R"({"ts":"x","pid":-1,"kind":"launch.start"})"},
      {R"({"kind":"launch.start","pid":"12","fields":{"a":[1,2,{"b":null}]}})", "not json", "",
       R"({"kind":"shutdown.intent","reason":7})"},
      {kChecking, R"({"kind":"diagnostics.retention","deleted":2})"},
      {R"({"kind":"shutdown.completed","tags":["a","b"],"n":-5})", R"({"kind":"other\\kind","ts":"t1"})"},
  };
  // The same record in the writer's form: compact, keys in ascending order.
  auto writers_form = [](const std::string& line) {
    // Lines that do not parse to an object stay as they are, so both folders hold the same
    // malformed lines.
    auto parsed = base::parse_json(line);
    return parsed && parsed->is_object() ? base::to_compact(*parsed) : line;
  };
  for (const auto& lines : files) {
    std::vector<std::string> compact;
    for (const auto& line : lines) compact.push_back(writers_form(line));
    TempDir as_given, as_written;
    // Both folders give their single file the same name, so the file field cannot make the two
    // summaries differ.
    auto given = judge_previous_launch(write_files(as_given, {lines}), kOwnName);
    auto written = judge_previous_launch(write_files(as_written, {compact}), kOwnName);
    // A launch that ended at the instance check is passed over in either form.
    ASSERT_EQ(given.has_value(), written.has_value()) << lines.front();
    // Two of the lists end at the instance check and yield no summary, so there is nothing to
    // compare.
    if (!given) continue;
    // Comparing the record fields covers the whole summary at once, including the verdict and the
    // malformed count.
    EXPECT_EQ(diagnostics::prior_launch_fields(*written, std::nullopt),
              diagnostics::prior_launch_fields(*given, std::nullopt))
        << lines.front();
  }
}

// 4294967295 is the largest value that fits. Anything beyond it, negative, fractional in form or
// not a number leaves the pid unset, not wrapped or cut.
TEST(PreviousLaunch, PidMustFitThirtyTwoBits) {
  struct Case {
    std::string pid;
    std::optional<std::uint32_t> read;
  } cases[] = {{"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"-1", std::nullopt},
               {"12.0", std::nullopt},      {"\"12\"", std::nullopt},     {"null", std::nullopt}};
  for (const auto& c : cases) {
    TempDir dir;
    auto files = write_files(dir, {{R"({"kind":"launch.start","pid":)" + c.pid + "}"}});
    auto prior = judge_previous_launch(files, kOwnName);
    // A bad pid costs only the pid; the record and the launch are still judged.
    ASSERT_TRUE(prior);
    EXPECT_EQ(prior->pid, c.read) << c.pid;
  }
}

TEST(PreviousLaunch, PassesOverLaunchesThatEndedAtTheInstanceCheck) {
  TempDir empty;
  EXPECT_FALSE(judge_previous_launch({}, kOwnName));

  TempDir dir;
  // The two newer launches both end with the check, so the search goes back to the first, which
  // completed.
  auto files = write_files(dir, {{start_record(1), kCompleted}, {start_record(2), kChecking}, {kChecking}});
  auto prior = judge_previous_launch(files, kOwnName);
  ASSERT_TRUE(prior);
  EXPECT_EQ(prior->file, files[0].name);
  EXPECT_EQ(prior->verdict, LaunchVerdict::clean);

  TempDir only_checks;
  // With nothing but such launches there is no previous launch at all, which is not the same as an
  // unreadable one.
  EXPECT_FALSE(judge_previous_launch(write_files(only_checks, {{start_record(1), kChecking}, {kChecking}}), kOwnName));

  // A check record that is not the last one does not count.
  TempDir earlier_check;
  auto judged = judge_previous_launch(write_files(earlier_check, {{kChecking, start_record(3)}}), kOwnName);
  ASSERT_TRUE(judged);
  EXPECT_EQ(judged->verdict, LaunchVerdict::no_completion_marker);
}

TEST(PreviousLaunch, AHandOverIsRecognisedWhateverItsRetentionThreadWroteAfterTheCheck) {
  // The sweep runs on its own thread, so its record may land after the check although the launch
  // was already ending. It is ignored when looking for the last record.
  const std::string retention = R"({"deleted_bytes":10,"deleted_files":1,"failed_deletes":0,"kind":"diagnostics.retention"})";
  TempDir dir;
  auto files = write_files(dir, {{start_record(1)},
                                 {start_record(2), kChecking, retention},
                                 {start_record(3), retention, kChecking, retention, retention}});
  auto prior = judge_previous_launch(files, kOwnName);
  ASSERT_TRUE(prior);
  EXPECT_EQ(prior->file, files[0].name);  // the primary, not the hand-overs after it
  EXPECT_EQ(prior->verdict, LaunchVerdict::no_completion_marker);

  // Any other record after the check means the launch went on.
  TempDir went_on;
  // The completion after the check makes the second launch a real one, so it is judged and the
  // first is not reached.
  files = write_files(went_on, {{start_record(1)}, {start_record(2), kChecking, retention, kCompleted}});
  prior = judge_previous_launch(files, kOwnName);
  ASSERT_TRUE(prior);
  EXPECT_EQ(prior->file, files[1].name);
}

// Malformed and blank lines are skipped in the search for the last valid record, and retention
// records as well. Without any other valid record the launch does not count as handed over.
TEST(PreviousLaunch, AHandOverIsKnownByItsLastValidRecord) {
  const std::string retention = R"({"deleted_bytes":10,"deleted_files":1,"failed_deletes":0,"kind":"diagnostics.retention"})";
  // That is 153,600 characters without a line break, so the record that decides lies far from the
  // end of the file.
  const std::string long_malformed(150 * 1024, 'm');  // more than one piece of reading
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool handed_over;
  } cases[] = {
      {"check last", {start_record(1), kChecking}, true},
      {"malformed and blank lines after the check", {start_record(1), kChecking, "{broken", "", "  "}, true},
      {"a long malformed line after the check", {kChecking, long_malformed}, true},
      {"retention after the check", {kChecking, retention, "{broken"}, true},
      {"a record after the check", {kChecking, long_malformed, start_record(1)}, false},
      {"retention only", {retention}, false},
      {"malformed only", {"{broken", long_malformed}, false},
      {"no line", {}, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto path = diagnostics_testing::write_launch_file(dir.path(), launch_name(kSampleTime, 1), c.lines);
    auto ended = diagnostics::ended_at_instance_check(path);
    // The result is an optional bool: this line asks whether the file could be read, the next one
    // for the answer.
    ASSERT_TRUE(ended) << c.what;
    EXPECT_EQ(*ended, c.handed_over) << c.what;
  }
  TempDir dir;
  // A file that cannot be opened gives no value, which callers must keep apart from a plain false.
  EXPECT_FALSE(diagnostics::ended_at_instance_check(dir / "missing.jsonl"));
}

TEST(PreviousLaunch, PassesOverAsManyFilesAsRetentionKeeps) {
  // A primary and the 40 launches that handed over to it: the primary is judged.
  TempDir primary;
  // Index 0 is the oldest file and the only one that did not end at the check, so exactly 40 files
  // have to be passed over to reach it.
  std::vector<std::vector<std::string>> launches(41, {start_record(1), kChecking});
  launches[0] = {start_record(1)};
  auto files = write_files(primary, launches);
  auto prior = judge_previous_launch(files, kOwnName);
  ASSERT_TRUE(prior);
  EXPECT_EQ(prior->file, files[0].name);
  EXPECT_EQ(prior->last_kind, "launch.start");

  TempDir dir;
  // Here every launch was a hand-over and there are more files than may be passed over. The search
  // stops after 40 and takes the next, index 45 - 41 = 4, unlike the two-file case above, which
  // runs out of files first.
  files = write_files(dir, std::vector<std::vector<std::string>>(45, {start_record(1), kChecking}));
  ASSERT_EQ(files.size(), 45u);
  prior = judge_previous_launch(files, kOwnName);
  ASSERT_TRUE(prior);
  EXPECT_EQ(prior->file, files[45 - 41].name);  // the 41st newest, whatever it ends with
  EXPECT_EQ(prior->last_kind, "instance.checking");
  // The check record is not a completion, so a launch taken this way is judged like one that just
  // stopped.
  EXPECT_EQ(prior->verdict, LaunchVerdict::no_completion_marker);
}

TEST(PreviousLaunch, UnreadableFileIsChosenAndJudgedUnreadable) {
  TempDir dir;
  auto files = write_files(dir, {{start_record(1), kCompleted}});
  // The entry names a file that is not on disk, dated 9,900 seconds later so that it is the
  // newest. The search must not fall back to the readable, clean launch before it, as that would
  // hide that the latest one is unknown.
  files.push_back({launch_name(kSampleTime + 99'000'000'000ULL, 9), dir / "gone.jsonl", 10, 0});
  auto prior = judge_previous_launch(files, kOwnName);
  ASSERT_TRUE(prior);
  EXPECT_EQ(prior->file, files.back().name);
  EXPECT_EQ(prior->verdict, LaunchVerdict::unreadable);
  EXPECT_EQ(prior->records, 0u);
  EXPECT_EQ(prior->malformed_lines, 0u);
  EXPECT_FALSE(prior->started_at);
}

// A crash counts when its time is at or after the start, so the one at exactly .891 is in and the
// one at .890 is out, which makes 2. Without a start time that parses, the count is unknown and
// has no value; 0 would claim that there were no crashes.
TEST(PreviousLaunch, CrashesSinceStartNeedAReadableStartTime) {
  // Dereferences without a check, so the texts given to it must be valid times.
  auto at = [](const char* text) { return *diagnostics::parse_timestamp(text); };
  std::vector<diagnostics::CrashReference> refs = {
      {"a", 1, at("2026-03-05T00:00:00.000Z")},
      {"b", 1, at("2026-03-04T05:06:07.891Z")},
      {"c", 1, at("2026-03-04T05:06:07.890Z")},
  };
  // Carried dates work here too: 23:59:60 is midnight of 5 March and matches only "a", while 31
  // February becomes 3 March and precedes all three.
  struct Case {
    std::optional<std::string> started_at;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {"2026-03-04T05:06:07.891Z", 2},  {"2026-03-04T05:06:07.89Z", std::nullopt},
      {"2026-13-04T05:06:07.891Z", std::nullopt}, {"2026-03-04T23:59:60.000Z", 1},
      {"2026-02-31T00:00:00.000Z", 3},  {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostics::crash_reports_since(refs, c.started_at), c.count);
}

// Both forms carry the same summary under different keys: the journal record marks several with
// "prior", such as prior_pid, where the status reply says pid. A change to the summary has to
// reach both.
TEST(PreviousLaunch, RecordAndStatusFormsNameTheSameValues) {
  diagnostics::PriorLaunch prior;
  prior.file = launch_name(kSampleTime, 1);
  prior.launch_id = "00000001-0000-4000-8000-000000000000";
  prior.verdict = LaunchVerdict::possibly_still_running;
  prior.started_at = "2026-03-04T05:06:07.891Z";
  prior.pid = 77;
  prior.records = 4;
  prior.malformed_lines = 1;
  // Unset values are written as null, the crash count among them, so the set of keys stays the
  // same for each launch.
  EXPECT_EQ(diagnostics::prior_launch_fields(prior, std::nullopt),
            (base::Json{{"file", prior.file},
                        {"prior_launch_id", prior.launch_id},
                        {"verdict", "possibly_still_running"},
                        {"intent_reason", nullptr},
                        {"prior_started_at", "2026-03-04T05:06:07.891Z"},
                        {"last_ts", nullptr},
                        {"last_kind", nullptr},
                        {"prior_desktop_version", nullptr},
                        {"prior_pid", 77},
                        {"prior_records", 4},
                        {"malformed_lines", 1},
                        {"crash_reports_since_prior_start", nullptr}}));
  // Compared as text because the order of the keys is part of this form; the status reply nests
  // the same object under "prior".
  EXPECT_EQ(base::to_compact(diagnostics::prior_status_json(prior)),
            "{\"file\":\"" + prior.file + "\",\"launch_id\":\"" + prior.launch_id +
                "\",\"verdict\":\"possibly_still_running\",\"intent_reason\":null,\"started_at\":"
                "\"2026-03-04T05:06:07.891Z\",\"last_ts\":null,\"last_kind\":null,\"desktop_version\":null,"
                "\"pid\":77,\"records\":4,\"malformed_lines\":1}");
  // No previous launch gives null, not an object full of nulls.
  EXPECT_EQ(diagnostics::prior_status_json(std::nullopt), nullptr);
}

}  // namespace
