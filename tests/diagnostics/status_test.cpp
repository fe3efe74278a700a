/*
 * Takes status snapshots of a journal store in its different states and checks which values
 * survive in each. A snapshot joins three sources: counters behind the writer lock, fields of the
 * store itself, and a look at the launch files on disk. When the writer cannot be entered, the
 * first source falls back to defaults while the other two are still reported. A manual clock shows
 * whether the snapshot waited, and the last test pins the JSON text made from a snapshot.
 */
#include "diagnostics/status.h"

#include <gtest/gtest.h>

#include "diagnostics/journal_start.h"
#include "diagnostics/writer.h"
#include "diagnostics/writer_access.h"
#include "journal_fixture.h"
#include "port/headless/process_probe_script.h"

namespace {

using diagnostics::diagnostics_status_snapshot;
using diagnostics_testing::kSampleTime;
using diagnostics_testing::TestJournal;
using namespace std::chrono_literals;

TEST(Status, ReportsTheWriterAndTheFilesOnDisk) {
  TestJournal journal;
  diagnostics::record_event(*journal.store, "shell.a", base::Json::object(), false);
  // Drops are counted in two places, in the writer and in the store; the snapshot adds them, 2 + 3
  // = 5.
  journal.store->writer.dropped = 2;
  journal.store->dropped = 3;
  diagnostics_testing::write_launch_file(journal.temp / "launches", diagnostics_testing::launch_name(kSampleTime - 1, 1),
                                         {"{}"});
  auto status = diagnostics_status_snapshot(*journal.store);
  EXPECT_TRUE(status.available);
  EXPECT_EQ(status.unavailable_reason, std::nullopt);
  EXPECT_EQ(status.dir, journal.temp.path().string());
  EXPECT_EQ(status.records, 1u);
  EXPECT_EQ(status.dropped, 5u);
  EXPECT_EQ(status.launch_files, 2u);
  // The second file holds "{}" and a line break, hence the 3 extra bytes.
  EXPECT_EQ(status.total_bytes, testing_support::read_text(journal.file).size() + 3);
  EXPECT_EQ(status.started_at, "2026-03-04T05:06:07.891Z");
}

TEST(Status, BusyWhileAnotherHolderKeepsTheWriterPast250ms) {
  TestJournal journal;
  diagnostics::record_event(*journal.store, "shell.a", base::Json::object(), false);
  journal.store->writer.dropped = 2;
  journal.store->writer.capped = true;
  journal.store->dropped = 3;
  // The lock is taken directly and not through WriterAccess, so this thread is not marked as
  // writing and the snapshot takes the waiting path.
  ASSERT_TRUE(journal.store->writer_lock.try_lock());
  auto start = journal.manual.monotonic_ns.load();
  auto status = diagnostics_status_snapshot(*journal.store);
  // Measured on the manual clock, which the wait itself must move forward; nothing else here
  // advances it.
  EXPECT_GE(std::chrono::nanoseconds(journal.manual.monotonic_ns.load() - start), 250ms);
  journal.store->writer_lock.unlock();

  EXPECT_FALSE(status.available);
  EXPECT_EQ(status.unavailable_reason, "writer_busy");
  // One record was written and capped was set, but both sit behind the lock, so the defaults come
  // back.
  EXPECT_EQ(status.records, 0u);
  EXPECT_FALSE(status.capped);
  EXPECT_EQ(status.dropped, 3u);  // the store's own count only
  // Files are counted on disk, which needs no writer lock.
  EXPECT_EQ(status.launch_files, 1u);
  EXPECT_GT(status.total_bytes, 0u);
  EXPECT_EQ(status.launch_id, journal.store->launch_id);
}

TEST(Status, BusyAtOnceFromInsideTheWriter) {
  TestJournal journal;
  auto start = journal.manual.monotonic_ns.load();
  diagnostics::DiagnosticsStatus status;
  {
    // This marks the thread as writing. Waiting for a lock the same thread holds could not
    // succeed, so the snapshot must answer busy without the clock moving.
    diagnostics::WriterAccess outer(*journal.store);
    status = diagnostics_status_snapshot(*journal.store);
    EXPECT_TRUE(diagnostics::thread_is_writing());  // the outer holder's flag stays
  }
  EXPECT_EQ(journal.manual.monotonic_ns.load(), start);
  EXPECT_EQ(status.unavailable_reason, "writer_busy");
  // The mark goes away when the outer holder leaves its scope.
  EXPECT_FALSE(diagnostics::thread_is_writing());
}

TEST(Status, WithoutAFolderStillNamesTheLaunch) {
  diagnostics_testing::ProcessScriptReset reset;
  base::ManualClock manual;
  manual.wall_time = kSampleTime;
  auto store = diagnostics::open_launch(std::nullopt, diagnostics::build_info(), {}, manual.clock(), base::fixed_env({}));
  auto status = diagnostics_status_snapshot(*store);
  EXPECT_FALSE(status.available);
  EXPECT_EQ(status.unavailable_reason, "no_data_dir");
  EXPECT_EQ(status.dir, std::nullopt);
  EXPECT_EQ(status.launch_files, 0u);
  EXPECT_EQ(status.total_bytes, 0u);
  // Opening a launch writes three records, as the reply test below shows with "records":3; without
  // a folder the same three count as dropped.
  EXPECT_EQ(status.dropped, 3u);
  EXPECT_EQ(status.launch_file, store->launch_file);
  EXPECT_EQ(status.launch_id, store->launch_id);
  EXPECT_EQ(status.started_at, "2026-03-04T05:06:07.891Z");
}

TEST(Status, ReplyKeepsItsDeclaredKeyOrder) {
  testing_support::TempDir dir;
  diagnostics_testing::ProcessScriptReset reset;
  port::headless::script_own_executable(std::nullopt);
  base::ManualClock manual;
  manual.wall_time = kSampleTime;
  diagnostics::BuildInfo build{"0.1.54", "0123456789ab", "linux-x86_64", "release"};
  auto store = diagnostics::open_launch(dir.path(), build, {}, manual.clock(), base::fixed_env({}));
  auto first = diagnostics::status_json(diagnostics_status_snapshot(*store));
  // The folder was empty at opening, so there is no prior launch and the key holds null; hooks
  // without entries give an empty object instead.
  EXPECT_EQ(first["prior"], nullptr);
  EXPECT_EQ(first["hooks"], base::OrderedJson::object());

  // Set in descending order on purpose: the reply lists the hooks in ascending order.
  diagnostics::set_hook_status(*store, "webview_process_failed", "installed");
  diagnostics::set_hook_status(*store, "panic_hook", "installed");
  auto status = diagnostics_status_snapshot(*store);
  // Filled in by hand to show the nested form; the values left unset must appear as null and not
  // be omitted.
  status.prior = diagnostics::PriorLaunch{"f", "unknown", diagnostics::LaunchVerdict::clean};
  std::string size = std::to_string(status.total_bytes);
  // Comparing the compact text, not JSON values, is what pins the key order.
  EXPECT_EQ(base::to_compact(diagnostics::status_json(status)),
            "{\"available\":true,\"unavailable_reason\":null,\"dir\":\"" + dir.path().string() +
                "\",\"launch_file\":\"" + store->launch_file + "\",\"launch_id\":\"" + store->launch_id +
                "\",\"started_at\":\"2026-03-04T05:06:07.891Z\",\"desktop_version\":\"0.1.54\","
                "\"build_git_sha\":\"0123456789ab\",\"records\":3,\"dropped\":0,\"capped\":false,"
                "\"prior\":{\"file\":\"f\",\"launch_id\":\"unknown\",\"verdict\":\"clean\",\"intent_reason\":null,"
                "\"started_at\":null,\"last_ts\":null,\"last_kind\":null,\"desktop_version\":null,\"pid\":null,"
                "\"records\":0,\"malformed_lines\":0},"
                "\"hooks\":{\"panic_hook\":\"installed\",\"webview_process_failed\":\"installed\"},"
                "\"launch_files\":1,\"total_bytes\":" + size +
                ",\"limits\":{\"max_record_bytes\":4096,\"max_launch_bytes\":2097152,\"max_launch_records\":4000,"
                "\"max_launch_files\":40,\"max_total_bytes\":25165824,\"max_age_days\":30,\"export_max_launches\":10,"
                "\"export_max_raw_bytes\":8388608,\"export_max_bundles\":5}}");
}

}  // namespace
