/*
 * Exercises what opening a launch leaves on disk: a file of its own that begins with records about
 * the launch, the launch before it and the crash reports found. A fixture supplies a temporary
 * home, a manual clock, a scripted executable and a fixed environment, so times, sizes and paths
 * can be compared as exact values. A test prepares the folder, opens the launch, then looks at the
 * store and reads the file back. Flags, the diagnostics folder and the profile folder are checked
 * apart from that, from arguments and environment alone.
 */
#include "diagnostics/journal_start.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/deployment.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/time_forms.h"
#include "journal_fixture.h"
#include "port/headless/process_probe_script.h"
#include "port/process_probe.h"

namespace {

using diagnostics::open_launch;
using diagnostics_testing::kSampleTime;
using diagnostics_testing::ProcessScriptReset;
using testing_support::TempDir;

const diagnostics::BuildInfo kBuild{"0.1.54", "0123456789ab", "linux-x86_64", "release"};

// An unreadable file gives an empty list, so a test fails on its size check instead of reading an
// absent value.
std::vector<base::Json> read_records(const std::filesystem::path& file) {
  auto content = diagnostics::read_launch_file(file);
  return content ? content->records : std::vector<base::Json>{};
}

// `data` is built from `home`, so `home` must be declared before it. The scripted executable is
// state outside the fixture, which `reset` clears when the test ends; a test that wants another
// answer sets it after construction.
struct StartFixture {
  TempDir home;
  base::ManualClock manual;
  ProcessScriptReset reset;
  std::filesystem::path data = home / "diagnostics";

  StartFixture() {
    manual.wall_time = kSampleTime;
    // The executable: 5 bytes in a folder under the profile.
    testing_support::write_text(home / "apps" / "bin" / "orvantide-desktop", "12345");
    // One second is 10,000,000 ticks of 100 ns, so the file's time reads 05:06:06.891 against a
    // launch at 05:06:07.891.
    diagnostics_testing::set_modified(home / "apps" / "bin" / "orvantide-desktop", kSampleTime - 10'000'000);
    port::headless::script_own_executable(home / "apps" / "bin" / "orvantide-desktop");
  }

  base::Env env(std::map<std::string, std::string> extra = {}) {
    // emplace leaves an entry that is already there, so a HOME passed in by a test wins over the
    // temporary one.
    extra.emplace("HOME", home.path().string());
    return base::fixed_env(std::move(extra));
  }

  std::shared_ptr<diagnostics::DiagnosticsStore> open(const std::optional<std::filesystem::path>& folder,
                                                      const diagnostics::LaunchFlags& flags = {}) {
    // The folder comes from the argument; the two variables are set for the env_present field, one
    // of them empty on purpose. The crash reports are still expected below the temporary home, not
    // below the WebView2 folder named here.
    return open_launch(folder, kBuild, flags, manual.clock(), env({{"ORVANTIDE_DIAGNOSTICS_DIR", ""},
                                                                    {"WEBVIEW2_USER_DATA_FOLDER", "C:\\x"}}));
  }
  std::filesystem::path file_of(const diagnostics::DiagnosticsStore& store) {
    return data / "launches" / store.launch_file;
  }
};

TEST(OpenLaunch, FirstThreeRecordsAreTheLaunchThePriorAndTheCrashReferences) {
  StartFixture f;
  // The program path is not counted, so arg_count is 2. The "x" counts as an argument but names no
  // flag.
  auto flags = diagnostics::recognised_flags({"/opt/orvantide-desktop", "--diagnostics-export", "x"});
  auto store = f.open(f.data, flags);

  // 16 characters of time, a hyphen, an id of 36 and the 6 of ".jsonl" make 59.
  EXPECT_EQ(store->launch_file.size(), 59u);
  EXPECT_EQ(store->launch_file, "20260304T050607Z-" + store->launch_id + ".jsonl");
  EXPECT_EQ(store->started_at, kSampleTime);
  EXPECT_EQ(store->dir, f.data);
  EXPECT_EQ(store->user_profile, f.home.path());
  EXPECT_FALSE(store->prior);  // its own file is never its predecessor

  auto records = read_records(f.file_of(*store));
  ASSERT_EQ(records.size(), 3u);
  base::Json start = records[0];
  EXPECT_EQ(start["kind"], "launch.start");
  EXPECT_EQ(start["seq"], 1);
  EXPECT_EQ(start["format"], 1);
  EXPECT_EQ(start["pid"], port::current_process_id());
  EXPECT_EQ(start["desktop_version"], "0.1.54");
  EXPECT_EQ(start["build_git_sha"], "0123456789ab");
  EXPECT_EQ(start["target"], "linux-x86_64");
  EXPECT_EQ(start["profile"], "release");
  EXPECT_EQ(start["exe_name"], "orvantide-desktop");
  EXPECT_EQ(start["exe_dir"], "~/apps/bin");
  EXPECT_EQ(start["exe_bytes"], 5);
  EXPECT_EQ(start["exe_modified"], "2026-03-04T05:06:06.891Z");
  EXPECT_EQ(start["arg_count"], 2);
  EXPECT_EQ(start["flags"], base::Json({"diagnostics_export"}));
  // Set to the empty text still counts as present.
  EXPECT_EQ(start["env_present"], (base::Json{{"orvantide_diagnostics_dir", true},
                                              {"webview2_additional_browser_arguments", false},
                                              {"webview2_user_data_folder", true}}));

  EXPECT_EQ(records[1], (base::Json{{"component", "shell"}, {"kind", "prior.none"}, {"launch_id", store->launch_id},
                                    {"seq", 2}, {"ts", "2026-03-04T05:06:07.891Z"}}));
  // The record is written even when there is no reports folder: it names the place searched and
  // says that nothing was there.
  base::Json crashes = records[2];
  EXPECT_EQ(crashes["kind"], "prior.crash_references");
  EXPECT_EQ(crashes["seq"], 3);
  EXPECT_EQ(crashes["source"], "webview2_crashpad");
  EXPECT_EQ(crashes["dir"], "~/EBWebView/Crashpad/reports");
  EXPECT_EQ(crashes["dir_present"], false);
  EXPECT_EQ(crashes["total"], 0);
  EXPECT_EQ(crashes["other_files"], 0);
  EXPECT_EQ(crashes["newest"], base::Json::array());
}

TEST(OpenLaunch, JudgesThePreviousLaunchAndCountsCrashesSinceItStarted) {
  StartFixture f;
  // 36,000,000,000 ticks are one hour, so the earlier file is stamped 04:06:07, in step with the
  // ts of its first record.
  std::string previous = diagnostics_testing::launch_name(kSampleTime - 36'000'000'000ULL, 1);
  diagnostics_testing::write_launch_file(
      f.data / "launches", previous,
      {R"({"kind":"launch.start","ts":"2026-03-04T04:06:07.891Z","pid":4242,"desktop_version":"0.1.53"})",
       R"({"kind":"shutdown.intent","reason":"tray_quit","ts":"2026-03-04T04:30:00.000Z"})"});
  auto reports = f.home / "EBWebView" / "Crashpad" / "reports";
  testing_support::write_text(reports / "00000000-0000-0000-0000-000000000001.dmp", "dump");
  testing_support::write_text(reports / "00000000-0000-0000-0000-000000000002.dmp", "dump");
  // Two hours before this launch lies before the previous one started, and one tick before lies
  // after it. So the total is 2, the count since the previous start is 1, and the later dump heads
  // the newest list.
  diagnostics_testing::set_modified(reports / "00000000-0000-0000-0000-000000000001.dmp", kSampleTime - 72'000'000'000ULL);
  diagnostics_testing::set_modified(reports / "00000000-0000-0000-0000-000000000002.dmp", kSampleTime - 1);

  auto store = f.open(f.data);
  ASSERT_TRUE(store->prior);
  EXPECT_EQ(store->prior->file, previous);
  auto records = read_records(f.file_of(*store));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1]["kind"], "prior.launch");
  EXPECT_EQ(records[1]["file"], previous);
  // The earlier file announces a shutdown and ends there, which gives this verdict; the reason is
  // taken over from the announcement.
  EXPECT_EQ(records[1]["verdict"], "intent_without_completion");
  EXPECT_EQ(records[1]["intent_reason"], "tray_quit");
  EXPECT_EQ(records[1]["prior_pid"], 4242);
  EXPECT_EQ(records[1]["crash_reports_since_prior_start"], 1);
  EXPECT_EQ(records[2]["total"], 2);
  EXPECT_EQ(records[2]["dir_present"], true);
  EXPECT_EQ(records[2]["newest"][0]["name"], "00000000-0000-0000-0000-000000000002.dmp");
}

TEST(OpenLaunch, WithoutAFolderEveryRecordIsDroppedAndCounted) {
  StartFixture f;
  auto store = f.open(std::nullopt);
  EXPECT_EQ(store->writer.unavailable_reason, "no_data_dir");
  EXPECT_FALSE(store->writer.available);
  EXPECT_EQ(store->writer.dropped, 3u);
  // A dropped record takes no sequence number, so seq stays 0 while dropped reaches 3.
  EXPECT_EQ(store->writer.seq, 0u);
  EXPECT_FALSE(store->dir);
  EXPECT_EQ(store->launch_file.size(), 59u);
}

TEST(OpenLaunch, FolderThatCannotBeCreatedKeepsTheErrorCode) {
  StartFixture f;
  // A plain file in the folder's place makes it impossible to create anything beneath it. The
  // reason is then the classified system error, not "no_data_dir", and the opening records are
  // dropped as before.
  testing_support::write_text(f.data, "a file where the folder should be");
  auto store = f.open(f.data);
  EXPECT_EQ(store->writer.unavailable_reason, "io_other");  // not a directory
  EXPECT_FALSE(store->prior);
  EXPECT_EQ(store->writer.dropped, 3u);
}

TEST(OpenLaunch, LaunchRecordHoldsNoArgumentText) {
  StartFixture f;
  // Both texts looked for below have the form of a safe token, so the payload check would let them
  // through. The launch record itself has to keep to recognised flags and a count.
  std::vector<std::string> arguments = {"/opt/orvantide-desktop", "--diagnostics-selftest", "safe_looking_token",
                                        "orvantide://open/secret_path"};
  auto store = f.open(f.data, diagnostics::recognised_flags(arguments));
  std::string text = testing_support::read_text(f.file_of(*store));
  EXPECT_EQ(text.find("safe_looking_token"), std::string::npos);
  EXPECT_EQ(text.find("secret_path"), std::string::npos);
}

TEST(OpenLaunch, UnknownExecutableLeavesItsFieldsUnknown) {
  StartFixture f;
  // Replaces the executable scripted by the fixture. Texts then become "unknown", while size and
  // time become null, so a missing size cannot be taken for 0 bytes.
  port::headless::script_own_executable(std::nullopt);
  auto store = f.open(f.data);
  auto start = read_records(f.file_of(*store)).at(0);
  EXPECT_EQ(start["exe_name"], "unknown");
  EXPECT_EQ(start["exe_dir"], "unknown");
  EXPECT_EQ(start["exe_bytes"], nullptr);
  EXPECT_EQ(start["exe_modified"], nullptr);
}

TEST(OpenLaunch, LaunchesInTheSameSecondGetFilesOfTheirOwn) {
  StartFixture f;
  auto first = f.open(f.data);
  auto second = f.open(f.data);
  EXPECT_NE(first->launch_file, second->launch_file);
  // The manual clock does not move between the two opens, so the time and the hyphen, 17
  // characters, are equal and only the id tells the names apart. The first launch must still be
  // found as the second one's predecessor.
  EXPECT_EQ(first->launch_file.substr(0, 17), second->launch_file.substr(0, 17));
  EXPECT_EQ(diagnostics::list_launch_files(f.data / "launches").size(), 2u);
  ASSERT_TRUE(second->prior);
  EXPECT_EQ(second->prior->file, first->launch_file);
}

// The first entry is taken for the program path even when it reads like a flag. Flags come back
// sorted and without repeats, while arg_count counts every argument: selftest, export, export give
// two flags and a count of 3. An empty list must give 0, not wrap below it.
TEST(RecognisedFlags, MatchArgumentsAfterTheProgramPathExactly) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> flags;
    std::uint64_t arg_count;
  } cases[] = {
      {{"prog", "--diagnostics-selftest", "--diagnostics-export", "--diagnostics-export"},
       {"diagnostics_export", "diagnostics_selftest"}, 3},
      {{"--diagnostics-export"}, {}, 0},
      {{}, {}, 0},
      {{"prog", "--Diagnostics-Export", "--diagnostics-export=x", " --diagnostics-selftest"}, {}, 3},
      {{"prog", "orvantide://x", "--diagnostics-selftest"}, {"diagnostics_selftest"}, 2},
  };
  for (const auto& c : cases) {
    auto flags = diagnostics::recognised_flags(c.arguments);
    EXPECT_EQ(flags.flags, c.flags);
    EXPECT_EQ(flags.arg_count, c.arg_count);
  }
}

// An empty variable is passed over as if it were unset. The explicit folder is used as it stands,
// while the other bases get the application identifier and "diagnostics" appended. USERPROFILE
// alone gives no folder, although it does name the profile.
TEST(DiagnosticsDir, ExplicitFolderThenLocalAppDataThenTheDataFolder) {
  std::filesystem::path app = std::string(config::kAppIdentifier);
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> dir;
  } cases[] = {
      {{{"ORVANTIDE_DIAGNOSTICS_DIR", "/var/diag"}, {"LOCALAPPDATA", "/l"}}, "/var/diag"},
      {{{"ORVANTIDE_DIAGNOSTICS_DIR", ""}, {"LOCALAPPDATA", "/l"}}, "/l" / app / "diagnostics"},
      {{{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/d" / app / "diagnostics"},
      {{{"HOME", "/h"}}, "/h/.local/share" / app / "diagnostics"},
      {{{"USERPROFILE", "/u"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostics::diagnostics_dir(base::fixed_env(c.env)), c.dir);
  // The identifier is part of the folder's path, so changing it would move the place where earlier
  // launches are looked for.
  EXPECT_EQ(config::kAppIdentifier.size(), 31u);
}

// USERPROFILE wins when both are set, and an empty value falls through to HOME. With neither there
// is no profile.
TEST(UserProfileDir, UserProfileThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> dir;
  } cases[] = {
      {{{"USERPROFILE", "C:\\Users\\a"}, {"HOME", "/home/a"}}, "C:\\Users\\a"},
      {{{"USERPROFILE", ""}, {"HOME", "/home/a"}}, "/home/a"},
      {{{"HOME", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostics::user_profile_dir(base::fixed_env(c.env)), c.dir);
}

}  // namespace
