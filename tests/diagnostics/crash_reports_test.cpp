/*
 * Checks how crash dumps left by the web view are found and described by name, size and time. The
 * folder is derived from the data folder's path, its files are sorted into dumps and others by
 * name, and the scan keeps the totals together with a limited list of the newest. The scan's
 * result is then turned into the JSON fields that a record carries. Real files in a temporary
 * folder are used, with their modification times set by hand so that the order is fixed.
 */
#include "diagnostics/crash_reports.h"

#include <gtest/gtest.h>

#include "journal_fixture.h"

namespace {

using diagnostics::scan_crash_reports;
using diagnostics_testing::kSampleTime;
using testing_support::TempDir;

const std::string kDump = "0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3c.dmp";

// The stem must be exactly 36 characters, in either letter case, while the extension must be lower
// case. Where the hyphens stand is not checked, so one digit followed by 35 hyphens passes.
TEST(CrashReports, DumpNamesAre36HexDigitsOrHyphensAndDmp) {
  struct Case {
    std::string name;
    bool dump;
  } cases[] = {
      {kDump, true},
      {"0B8E8D4E-3A51-4C52-9A1E-5D1C7F0A2B3C.dmp", true},
      {"0-----------------------------------.dmp", true},
      // Not a safe token, so it could go into no record: another file.
      {"------------------------------------.dmp", false},
      {"0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3c.DMP", false},
      {"0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3.dmp", false},    // 35 characters
      {"0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3cc.dmp", false},  // 37 characters
      {"0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3g.dmp", false},
      {"0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3c.txt", false},
      {"settings.dat", false},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostics::is_crash_dump_name(c.name), c.dump) << c.name;
}

// The reports lie under the parent of the data folder, and a trailing slash makes no difference. A
// path without a usable parent, such as the root or a bare relative name, gives no folder.
TEST(CrashReports, CrashFolderLiesBesideTheDataFolder) {
  EXPECT_EQ(diagnostics::crash_folder("/home/a/.local/share/app/diagnostics"),
            "/home/a/.local/share/app/EBWebView/Crashpad/reports");
  EXPECT_EQ(diagnostics::crash_folder("/tmp/diag/"), "/tmp/EBWebView/Crashpad/reports");
  EXPECT_EQ(diagnostics::crash_folder("/diag"), "/EBWebView/Crashpad/reports");
  EXPECT_EQ(diagnostics::crash_folder("/"), std::nullopt);
  EXPECT_EQ(diagnostics::crash_folder("diag"), std::nullopt);
}

TEST(CrashReports, ScanCountsDumpsAndKeepsTheNewest) {
  TempDir home;
  auto reports = home / "EBWebView" / "Crashpad" / "reports";
  // File i has i + 1 bytes and is i seconds newer than the sample time, as a FileTime second is
  // 10,000,000 units. Size, time and name thus all tell which file a reference came from.
  for (int i = 0; i < 12; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%08d-3a51-4c52-9a1e-5d1c7f0a2b3c.dmp", i);
    testing_support::write_text(reports / name, std::string(static_cast<std::size_t>(i + 1), 'd'));
    diagnostics_testing::set_modified(reports / name, kSampleTime + static_cast<base::FileTime>(i) * 10'000'000);
  }
  testing_support::write_text(reports / "settings.dat", "x");
  testing_support::write_text(reports / "0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3c.DMP", "x");
  std::filesystem::create_directory(reports / kDump);  // a folder counts as nothing
  // The link has a valid dump name but leads to a plain file. It counts neither as a dump nor as
  // another file.
  std::filesystem::create_symlink(reports / "settings.dat", reports / ("1" + kDump.substr(1)));
  testing_support::write_text(reports / "------------------------------------.dmp", "");

  auto scan = scan_crash_reports(home / "diagnostics", home.path(), 10);
  EXPECT_EQ(scan.dir, "~/EBWebView/Crashpad/reports");
  EXPECT_TRUE(scan.dir_present);
  EXPECT_EQ(scan.total, 12u);
  // The three are settings.dat, the name ending in .DMP and the one made of hyphens.
  EXPECT_EQ(scan.other_files, 3u);
  ASSERT_EQ(scan.refs.size(), 10u);
  // Newest first: file 11 leads with 12 bytes, and with ten kept out of twelve the last is file 2.
  EXPECT_EQ(scan.refs[0].name, "00000011-3a51-4c52-9a1e-5d1c7f0a2b3c.dmp");
  EXPECT_EQ(scan.refs[0].bytes, 12u);
  EXPECT_EQ(scan.refs[0].modified, kSampleTime + 110'000'000);
  EXPECT_EQ(scan.refs[9].name, "00000002-3a51-4c52-9a1e-5d1c7f0a2b3c.dmp");

  auto fields = diagnostics::crash_references_fields(scan);
  EXPECT_EQ(fields["newest"].size(), 10u);
  // The sample time 05:06:07.891 plus 11 seconds gives 05:06:18.891.
  EXPECT_EQ(fields["newest"][0], (base::Json{{"name", "00000011-3a51-4c52-9a1e-5d1c7f0a2b3c.dmp"},
                                             {"bytes", 12},
                                             {"modified", "2026-03-04T05:06:18.891Z"}}));
  // Both numbers limit the list and the smaller one wins: 3 and 10 give three entries, 10 and 2
  // give two.
  EXPECT_EQ(diagnostics::crash_references_json(scan.refs, 3, 10).size(), 3u);
  EXPECT_EQ(diagnostics::crash_references_json(scan.refs, 10, 2).size(), 2u);
}

TEST(CrashReports, MissingFolderIsNotPresent) {
  TempDir home;
  auto scan = scan_crash_reports(home / "diagnostics", std::nullopt, 10);
  EXPECT_FALSE(scan.dir_present);
  EXPECT_EQ(scan.total, 0u);
  EXPECT_EQ(scan.other_files, 0u);
  EXPECT_TRUE(scan.refs.empty());
  // The folder's path is known even though nothing is there. "unknown" is for a data folder from
  // which no path can be derived, such as the root below.
  EXPECT_NE(scan.dir, "unknown");
  EXPECT_EQ(diagnostics::crash_references_fields(scan)["newest"], base::Json::array());

  auto rootless = scan_crash_reports("/", std::nullopt, 10);
  EXPECT_EQ(rootless.dir, "unknown");
  EXPECT_FALSE(rootless.dir_present);
}

}  // namespace
