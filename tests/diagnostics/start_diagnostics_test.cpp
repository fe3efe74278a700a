/*
 * Opens the process-wide journal in a temporary folder crowded with launch files, then follows it
 * through a second start, two records and the retention sweep. Order matters: the store must be
 * absent before the first start, and the records are judged only after waiting for the sweep's own
 * record, which another thread writes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "diagnostics/journal_start.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/writer.h"
#include "journal_fixture.h"

namespace {

using diagnostics_testing::kSampleTime;

// The process-wide journal is opened once per process, so this binary holds this one test.
TEST(StartDiagnostics, OpensOncePublishesAndSweeps) {
  testing_support::TempDir dir;
  auto launches = dir / "launches";
  // 45 young launch files: the retention thread deletes the 6 oldest of the 46.
  for (unsigned i = 0; i < 45; ++i) {
    auto name = diagnostics_testing::launch_name(kSampleTime + i, i);
    diagnostics_testing::write_launch_file(launches, name, {R"({"kind":"shutdown.completed"})"});
    // A fresh modification time keeps age out of it, so the 40-file limit decides: 45 + 1 - 40 = 6
    // deletions.
    diagnostics_testing::set_modified(launches / name, base::now_filetime());
  }
  diagnostics::record("shell.early", base::Json::object());  // before the journal: gone without trace
  ASSERT_EQ(diagnostics::global_store(), nullptr);

  auto env = base::fixed_env({{"ORVANTIDE_DIAGNOSTICS_DIR", dir.path().string()}, {"HOME", dir.path().string()}});
  diagnostics::start_diagnostics({"orvantide-desktop", "--diagnostics-export"}, env);
  auto store = diagnostics::global_store();
  ASSERT_NE(store, nullptr);
  // A second start must change nothing; the export flag checked below comes from the first call.
  diagnostics::start_diagnostics({"orvantide-desktop"}, env);
  EXPECT_EQ(diagnostics::global_store(), store);
  EXPECT_FALSE(diagnostics::publish_store(std::make_shared<diagnostics::DiagnosticsStore>()));

  diagnostics::record("shell.setup", base::Json::object());
  diagnostics::record_critical("shutdown.intent", {{"reason", "user_quit"}});

  // The sweep runs on its own thread; wait for its record.
  std::vector<base::Json> records;
  // Sleeps for at least ten seconds in total before giving up; the size check after the loop then
  // reports the shortfall.
  for (int tries = 0; tries < 10'000; ++tries) {
    records = diagnostics::read_launch_file(launches / store->launch_file)->records;
    if (records.size() >= 6) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0]["kind"], "launch.start");
  EXPECT_EQ(records[0]["flags"], base::Json({"diagnostics_export"}));
  EXPECT_EQ(records[1]["kind"], "prior.launch");
  EXPECT_EQ(records[2]["kind"], "prior.crash_references");
  // The sweep's record can land before, between or after the two written above, so the tail is
  // sorted before it is compared.
  std::vector<std::string> later;
  for (std::size_t i = 3; i < records.size(); ++i) later.push_back(records[i]["kind"]);
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, (std::vector<std::string>{"diagnostics.retention", "shell.setup", "shutdown.intent"}));
  EXPECT_EQ(diagnostics::list_launch_files(launches).size(), 40u);
  // The early record is not counted as dropped either.
  EXPECT_EQ(store->dropped.load(), 0u);
}

}  // namespace
