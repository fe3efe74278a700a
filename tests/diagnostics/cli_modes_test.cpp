/*
 * Calls the self-test and export modes directly, in temporary folders, and checks their exit
 * codes, the files they leave and the ones they must not touch. A fixture supplies a live
 * diagnostics folder with one launch file, an environment that points to it and a clock set by
 * hand. Tests run a mode through it and then look at the folders, often ending with the check that
 * no launch file was added. The export tests also put links, pipes, a size limit and a directory
 * in the way of the files to be written.
 */
#include "diagnostics/cli_modes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "diagnostics/launch_files.h"
#include "export_fixture.h"
#include "journal_fixture.h"
#include "zip_read_back.h"

namespace {

using diagnostics::run_export_mode;
using diagnostics::run_selftest_mode;
using diagnostics_testing::folder_names;
using testing_support::read_text;
using testing_support::TempDir;

// A computer whose live diagnostics folder is `live`, with one launch file in it.
struct Computer {
  TempDir temp;
  base::ManualClock manual;
  // Built from the temporary folder, which therefore has to be declared above it.
  std::filesystem::path live = temp / "Live" / "Diagnostics";
  std::filesystem::path launch;

  Computer() {
    // The fixed time makes the bundle's name and the exported_at text predictable, so both can be
    // compared as literals.
    manual.wall_time = diagnostics_testing::kSampleTime;
    launch = diagnostics_testing::write_launch_file(
        live / "launches", diagnostics_testing::launch_name(diagnostics_testing::kSampleTime, 1),
        {R"({"kind":"launch.start","ts":"2026-03-04T05:06:07.891Z"})"});
  }
  base::Env env() const {
    return base::fixed_env({{"ORVANTIDE_DIAGNOSTICS_DIR", live.string()}, {"HOME", temp.path().string()}});
  }
  int selftest(const std::filesystem::path& folder) const {
    return run_selftest_mode(folder.string(), env());
  }
  // Takes the environment as an argument, so that a test can pass one that names no diagnostics
  // folder.
  int export_to(const std::optional<std::string>& output, const base::Env& with) {
    return run_export_mode(output, with, manual.clock());
  }
  // Nothing but the launch file that was there before: the modes open no journal.
  void expect_no_launch_file_added() const {
    EXPECT_EQ(folder_names(live / "launches"), std::vector<std::string>{launch.filename().string()});
  }
};

TEST(SelftestFolderOverlap, ComparesTextsWithoutCaseOrSlashDirectionAndNormalisedPaths) {
  // The folders overlap when they are equal or when either contains the other. Whole path segments
  // count: /data/Diag-test begins with the text /data/Diag and is still a separate folder. In the
  // third normalised row the live path reduces to /data/Diag-test, which equals the self-test
  // folder.
  struct Case {
    std::string selftest;
    std::string live;
    bool overlaps;
  } cases[] = {
      {"/data/Diag", "/data/Diag", true},
      {"/DATA/diag", "/data/Diag", true},
      {"\\data\\diag", "/data/Diag", true},
      {"/data/Diag/", "/data/Diag", true},
      {"/data/Diag/inner", "/data/Diag", true},
      {"/data", "/data/Diag", true},
      {"/data/Diag-test", "/data/Diag", false},
      {"/data/Dia", "/data/Diag", false},
      {"/other/diag", "/data/Diag", false},
      // Caught only as normalised paths.
      {"/data/x/../Diag", "/data/Diag", true},
      {"/data/./Diag/./inner", "/data/Diag", true},
      {"/data/Diag-test", "/data/x/../Diag/../Diag-test/", true},
      {"/data/x/../Diag-test", "/data/Diag", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diagnostics::overlaps_live_folder(c.selftest, c.live), c.overlaps) << c.selftest << " / " << c.live;
  }
}

TEST(SelftestMode, ExitCodesOfTheFolderChecks) {
  Computer computer;
  ::symlink(computer.live.c_str(), (computer.temp / "alias").c_str());
  std::filesystem::create_directories(computer.temp / "already-there");
  testing_support::write_text(computer.temp / "a-file", "x");
  // Code 3 means an overlap with the live folder, 4 that something already exists at the path, and
  // 1 that the folder can't be created, here because its parent is a file. The path through alias
  // shows its overlap only once the link is resolved to the live folder.
  struct Case {
    std::filesystem::path folder;
    int code;
  } cases[] = {
      // The overlap check comes before the existence check.
      {computer.live, 3},
      {computer.temp / "live" / "diagnostics", 3},
      {computer.live / "inner", 3},
      {computer.temp / "Live", 3},
      {computer.temp / "alias" / "inner", 3},
      {computer.temp / "already-there", 4},
      {computer.temp / "a-file", 4},
      {computer.temp / "a-file" / "below", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(computer.selftest(c.folder), c.code) << c.folder;
  // The refused runs must leave nothing behind, neither in the folder that was already there nor
  // in the live one.
  EXPECT_EQ(folder_names(computer.temp / "already-there"), std::vector<std::string>{});
  EXPECT_EQ(folder_names(computer.live), std::vector<std::string>{"launches"});
  computer.expect_no_launch_file_added();

  // The flag as the last argument: code 2, nothing on disk.
  auto before = folder_names(computer.temp.path());
  EXPECT_EQ(run_selftest_mode(std::nullopt, computer.env()), 2);
  EXPECT_EQ(folder_names(computer.temp.path()), before);
}

TEST(SelftestMode, APassingRunLeavesItsReceiptAndEndsWithZero) {
  Computer computer;
  auto folder = computer.live.string() + "-test";  // a sibling of the live folder is fine
  EXPECT_EQ(computer.selftest(folder), 0);
  std::string receipt = read_text(std::filesystem::path(folder) / "selftest-receipt.json");
  // The receipt is compared byte for byte, so the order of its keys and its indentation are part
  // of what is checked.
  EXPECT_EQ(receipt, R"({
  "checks": {
    "capped": true,
    "exported": true,
    "rate_limited": true,
    "read_back": true,
    "rejects_free_text": true,
    "retention": true,
    "status": true
  },
  "format": 1,
  "ok": true
})");
  EXPECT_EQ(folder_names(folder),
            (std::vector<std::string>{"export", "launches", "retention", "selftest-receipt.json"}));
  computer.expect_no_launch_file_added();
}

TEST(SelftestMode, RunsOnAComputerWithoutADiagnosticsFolder) {
  TempDir temp;
  // Not even HOME is set, so there is no live folder to compare with, and the run still has to
  // succeed.
  auto no_folder = base::fixed_env({});
  EXPECT_EQ(run_selftest_mode((temp / "t").string(), no_folder), 0);
  EXPECT_TRUE(std::filesystem::exists(temp / "t" / "selftest-receipt.json"));
}

TEST(ExportMode, WritesTheBundleAndItsSummaryIntoTheDefaultOrTheNamedFolder) {
  {
    Computer computer;
    EXPECT_EQ(computer.export_to(std::nullopt, computer.env()), 0);
    auto folder = computer.live / "export";
    auto bundle = folder / ("orvantide-diagnostics-" + std::string(diagnostics_testing::kSampleStamp) + ".zip");
    // The size is read from the bundle on disk, so the summary has to give that of the finished
    // file.
    EXPECT_EQ(read_text(folder / "last-export.json"),
              "{\n  \"bytes\": " + std::to_string(std::filesystem::file_size(bundle)) +
                  ",\n  \"exported_at\": \"2026-03-04T05:06:07.891Z\",\n  \"launches\": 1,\n  \"ok\": true,\n"
                  "  \"path\": \"" + bundle.string() + "\"\n}");
    auto manifest = base::Json::parse(diagnostics_testing::read_zip(bundle)[1].bytes);
    // The mode opens no launch of its own, so there is no id to name as the exporter's.
    EXPECT_EQ(manifest["exporter"]["launch_id"], nullptr);
    EXPECT_EQ(manifest["hooks"], base::Json::object());
    computer.expect_no_launch_file_added();
  }
  {
    Computer computer;
    // Neither of the two levels exists yet; the export has to create both.
    auto chosen = computer.temp / "support" / "case-7";
    EXPECT_EQ(computer.export_to(chosen.string(), computer.env()), 0);
    EXPECT_EQ(folder_names(chosen),
              (std::vector<std::string>{"last-export.json", "orvantide-diagnostics-20260304T050607Z.zip"}));
    EXPECT_FALSE(std::filesystem::exists(computer.live / "export"));
    computer.expect_no_launch_file_added();
  }
}

TEST(ExportMode, TheSummaryNeverFollowsALinkOrOpensAPipeAtItsTemporaryName) {
  Computer computer;
  auto folder = computer.temp / "support";
  auto victim = computer.temp / "victim.txt";
  testing_support::write_text(victim, "keep");
  std::filesystem::create_directories(folder);
  // The link stands at the temporary name used for the summary. A write that followed it would
  // replace the contents of victim.txt.
  std::filesystem::create_symlink(victim, folder / "last-export.json.tmp");
  EXPECT_EQ(computer.export_to(folder.string(), computer.env()), 0);
  EXPECT_EQ(read_text(victim), "keep");
  EXPECT_EQ(base::Json::parse(read_text(folder / "last-export.json"))["ok"], true);

  // A pipe there would hold the export forever after its bundle was written.
  std::filesystem::remove(folder / "last-export.json.tmp");
  // Opening a pipe for writing normally waits for a reader, and none comes here.
  ASSERT_EQ(::mkfifo((folder / "last-export.json.tmp").c_str(), 0600), 0);
  // The clock counts in units of 100 nanoseconds, so this adds 2 seconds: the stamp goes from
  // 05:06:07 to 05:06:09. The second bundle gets a name of its own, and a summary left from the
  // first export would fail the path check.
  computer.manual.wall_time += 20'000'000;
  EXPECT_EQ(computer.export_to(folder.string(), computer.env()), 0);
  EXPECT_EQ(base::Json::parse(read_text(folder / "last-export.json"))["path"],
            (folder / "orvantide-diagnostics-20260304T050609Z.zip").string());
}

TEST(ExportMode, FailuresAndAMissingFolderHaveTheirCodes) {
  {
    // No diagnostics folder on this computer: 2, also with a folder given, which stays
    // uncreated.
    Computer computer;
    auto chosen = computer.temp / "chosen";
    EXPECT_EQ(computer.export_to(std::nullopt, base::fixed_env({})), 2);
    EXPECT_EQ(computer.export_to(chosen.string(), base::fixed_env({})), 2);
    EXPECT_FALSE(std::filesystem::exists(chosen));
  }
  {
    // A failed write: 1, and the summary holds exactly code, exported_at and ok.
    Computer computer;
    // Makes the bundle too large for the limit set below. The file is written before that limit
    // applies.
    diagnostics_testing::write_launch_file(computer.live / "launches",
                                           diagnostics_testing::launch_name(diagnostics_testing::kSampleTime, 2),
                                           diagnostics_testing::noisy_records(2000));
    auto chosen = computer.temp / "chosen";
    computer.manual.wall_time = diagnostics_testing::kSampleTime + 20'000'000;
    int code;
    {
      // Holds only inside this block, so the checks after it can work with files of any size. The
      // short summary fits within the 65,536 bytes, while the bundle doesn't.
      diagnostics_testing::FileSizeLimit limit(65'536);
      code = computer.export_to(chosen.string(), computer.env());
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(read_text(chosen / "last-export.json"),
              "{\n  \"code\": \"zip_failed\",\n  \"exported_at\": \"2026-03-04T05:06:09.891Z\",\n  \"ok\": false\n}");
    // The unfinished bundle must be gone, so that nobody takes it for a complete one.
    EXPECT_EQ(folder_names(chosen), std::vector<std::string>{"last-export.json"});
  }
  {
    // A summary that can't be written does not change the outcome.
    Computer computer;
    auto chosen = computer.temp / "chosen";
    // A directory at the summary's name can't be replaced by a file, so only the summary fails.
    // The bundle is still written, and the code stays 0.
    std::filesystem::create_directories(chosen / "last-export.json");
    EXPECT_EQ(computer.export_to(chosen.string(), computer.env()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(chosen / "last-export.json"));
  }
}

}  // namespace
