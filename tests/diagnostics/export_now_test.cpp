/*
 * Runs `export_now` against a journal in a temporary folder and checks both what it returns and
 * what it leaves behind. Each test sets up the store first (folder, hook statuses, older launch
 * files), exports, then reads the bundle and the journal's last record. The cases cover a store
 * without a folder, a successful export, a failed bundle write and a refused manifest.
 */
#include "diagnostics/export_now.h"

#include <gtest/gtest.h>

#include "diagnostics/writer.h"
#include "export_fixture.h"
#include "journal_fixture.h"
#include "zip_read_back.h"

namespace {

using diagnostics::export_now;
using diagnostics_testing::folder_names;
using diagnostics_testing::TestJournal;

struct ExportingJournal : TestJournal {
  ExportingJournal() { store->build = diagnostics_testing::kExportBuild; }
  std::filesystem::path export_folder() const { return temp / "export"; }
};

TEST(ExportNow, WithoutAFolderRecordsAndTouchesNothing) {
  ExportingJournal journal;
  // The store loses its folder while the journal's directory stays on disk, so the listing below
  // can show that no export folder was created there.
  journal.store->dir.reset();
  auto result = export_now(*journal.store);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no_data_dir");
  EXPECT_TRUE(journal.lines().empty());
  EXPECT_EQ(folder_names(journal.temp.path()), std::vector<std::string>{"launches"});
}

TEST(ExportNow, ExportsTheRunningJournalAndRecordsTheOutcome) {
  ExportingJournal journal;
  // This record goes in before the export, so it is the newest one the bundled launch copy can
  // hold; the manifest's `last_kind` is checked against it.
  diagnostics::record_event(*journal.store, "shell.setup", base::Json::object(), false);
  diagnostics::set_hook_status(*journal.store, "panic_hook", "installed");
  auto result = export_now(*journal.store);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(std::filesystem::path(result->path).parent_path(), journal.export_folder());

  auto entries = diagnostics_testing::read_zip(result->path);
  ASSERT_EQ(entries.size(), 3u);
  auto manifest = base::Json::parse(entries[1].bytes);
  EXPECT_EQ(manifest["exporter"]["launch_id"], diagnostics_testing::kSampleId);
  EXPECT_EQ(manifest["hooks"], (base::Json{{"panic_hook", "installed"}}));
  EXPECT_EQ(manifest["launches"][0]["file"], journal.store->launch_file);
  EXPECT_EQ(manifest["launches"][0]["last_kind"], "shell.setup") << "the record written after the export is not in it";

  // The outcome is written to the same journal after the bundle is built, so it is the last record
  // and its size must match the returned result.
  auto last = journal.records().back();
  EXPECT_EQ(last["kind"], "diagnostics.exported");
  EXPECT_EQ(last["bytes"], result->bytes);
  EXPECT_EQ(last["launches"], 1);
  EXPECT_EQ(last["dropped_lines"], 0);
  EXPECT_EQ(last["custom_dir"], false);
}

TEST(ExportNow, FailuresAreRecordedWithTheirCode) {
  {
    ExportingJournal journal;
    // The large launch file makes the bundle big: 2000 records hold 64,000 random bytes before
    // sequence numbers, framing and the other entries are added.
    diagnostics_testing::write_launch_file(journal.temp / "launches",
                                           diagnostics_testing::launch_name(diagnostics_testing::kSampleTime - 1, 1),
                                           diagnostics_testing::noisy_records(2000));
    // Declared outside the inner block so the result outlives the limit. The starting error only
    // fills the variable until the export replaces it.
    base::Result<diagnostics::ExportResult> result = base::fail("not run");
    {
      // The bundle outgrows the limit; the journal's own small file does not.
      diagnostics_testing::FileSizeLimit limit(65'536);
      // The failure record is written inside this call too, while the limit still holds, which
      // works only because the journal file stays under 65,536 bytes.
      result = export_now(*journal.store);
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "zip_failed");
    // An empty list means no partial bundle was left; a folder that doesn't exist would read the
    // same.
    EXPECT_EQ(folder_names(journal.export_folder()), std::vector<std::string>{});
    auto last = journal.records().back();
    EXPECT_EQ(last["kind"], "diagnostics.export_failed");
    EXPECT_EQ(last["code"], "zip_failed");
  }
  {
    ExportingJournal journal;
    // The capitals and the dot make this hook name unacceptable to the manifest, whereas
    // `panic_hook` passes in the test above.
    diagnostics::set_hook_status(*journal.store, "Panic.Hook", "installed");
    auto result = export_now(*journal.store);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "manifest_rejected");
    // Unlike the write failure, this one comes before the export folder is created.
    EXPECT_FALSE(std::filesystem::exists(journal.export_folder()));
    EXPECT_EQ(journal.records().back()["code"], "manifest_rejected");
  }
}

}  // namespace
