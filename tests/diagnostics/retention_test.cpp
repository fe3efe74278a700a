/*
 * Checks which launch files a retention sweep deletes and what it records about it. A fixture
 * fills the journal's folder with files of chosen start time, size and modification time, runs the
 * sweep, and compares the names left on disk with the counts in the journal. The limits are 30
 * days of age, 40 files and 24 MiB, and the current launch's file is counted but never deleted.
 * The start time in the name decides which file is oldest, while the modification time decides its
 * age.
 */
#include "diagnostics/retention.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "diagnostics/launch_files.h"
#include "journal_fixture.h"

namespace {

using diagnostics::retention_sweep;
using diagnostics_testing::kSampleTime;
using diagnostics_testing::launch_name;
using diagnostics_testing::TestJournal;

// File times count units of 100 nanoseconds, ten million to a second.
constexpr base::FileTime kSecond = 10'000'000;
constexpr base::FileTime kDay = 86'400 * kSecond;
constexpr std::uint64_t kMiB = 1024 * 1024;

// The journal's current file is named for kSampleTime; "now" is a day later.
struct RetentionFixture {
  // Declared before the folder path, which is built from the journal's temporary folder.
  TestJournal journal;
  std::filesystem::path launches = journal.temp / "launches";

  RetentionFixture() { journal.manual.wall_time = kSampleTime + kDay; }

  // A launch file started `seconds_before` the current launch, of `bytes` (sparse), last
  // written at `modified`.
  std::string add(unsigned n, base::FileTime started, std::uint64_t bytes, base::FileTime modified) {
    // The number goes into the name, so files started in the same second can still be told apart.
    std::string name = launch_name(started, n);
    testing_support::write_text(launches / name, "");
    if (bytes > 0) {
      // Extending the file with truncate writes no data, so files of 9 MiB cost next to nothing.
      EXPECT_EQ(::truncate((launches / name).c_str(), static_cast<off_t>(bytes)), 0);
    }
    // Done last, because creating and extending the file both change its modification time.
    diagnostics_testing::set_modified(launches / name, modified);
    return name;
  }
  // `count` young small files started before the current launch.
  void add_young(unsigned count) {
    // The first file is the oldest: with a count of 39 they start 39 seconds down to 1 second
    // before the current launch.
    for (unsigned i = 0; i < count; ++i) add(i, kSampleTime - (count - i) * kSecond, 10, kSampleTime);
  }
  // Lists everything in the folder, so the current file, foreign files and subfolders count
  // towards the sizes compared below.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(launches)) out.insert(entry.path().filename());
    return out;
  }
  std::vector<base::Json> retention_records() const {
    std::vector<base::Json> out;
    for (auto& record : journal.records()) {
      if (record["kind"] == "diagnostics.retention") out.push_back(record);
    }
    return out;
  }
};

// Keeps the five counts and leaves out the rest of the record, such as its time and sequence
// number.
base::Json counts(const base::Json& record) {
  return {{"deleted_files", record["deleted_files"]}, {"deleted_bytes", record["deleted_bytes"]},
          {"failed_deletes", record["failed_deletes"]}, {"kept_files", record["kept_files"]},
          {"kept_bytes", record["kept_bytes"]}};
}

TEST(Retention, AgePassKeepsFilesUpToExactly30Days) {
  RetentionFixture f;
  base::FileTime now = kSampleTime + kDay;
  std::string exactly = f.add(1, kSampleTime - 3 * kSecond, 100, now - 30 * kDay);
  // One unit of 100 nanoseconds past the limit is enough for deletion. A modification time in the
  // future counts as young.
  std::string older = f.add(2, kSampleTime - 2 * kSecond, 200, now - 30 * kDay - 1);
  std::string future = f.add(3, kSampleTime - 1 * kSecond, 300, now + kDay);
  diagnostics_testing::set_modified(f.journal.file, now - 90 * kDay);  // the current file is never deleted
  retention_sweep(*f.journal.store);

  EXPECT_EQ(f.names(), (std::set<std::string>{exactly, future, f.journal.store->launch_file}));
  auto records = f.retention_records();
  ASSERT_EQ(records.size(), 1u);
  // The 400 bytes kept are 100 and 300. The current file is among the three kept but adds nothing,
  // as the retention record is written to it only after the counting.
  EXPECT_EQ(counts(records[0]), (base::Json{{"deleted_files", 1}, {"deleted_bytes", 200}, {"failed_deletes", 0},
                                            {"kept_files", 3}, {"kept_bytes", 400}}));
}

TEST(Retention, FortyFilesAreLeftAloneAndNothingIsRecorded) {
  RetentionFixture f;
  f.add_young(39);  // with the current file: 40
  retention_sweep(*f.journal.store);
  EXPECT_EQ(f.names().size(), 40u);
  // A sweep that deletes nothing leaves no record, so the journal stays empty.
  EXPECT_TRUE(f.journal.lines().empty());
}

TEST(Retention, CountPassLeavesFortyInAllWhereverTheCurrentFileSorts) {
  struct Case {
    const char* what;
    bool others_started_later;  // the current file sorts first (a clock set back, say)
  } cases[] = {{"current file newest", false}, {"current file oldest", true}};
  for (const auto& c : cases) {
    RetentionFixture f;
    std::vector<std::string> others;
    for (unsigned i = 0; i < 40; ++i) {
      // Either way the first of the others is the oldest of them. They start 1 to 40 seconds after
      // the current launch or 40 to 1 seconds before it.
      base::FileTime started = c.others_started_later ? kSampleTime + (i + 1) * kSecond : kSampleTime - (40 - i) * kSecond;
      others.push_back(f.add(i, started, 10, kSampleTime));
    }
    retention_sweep(*f.journal.store);

    auto names = f.names();
    EXPECT_EQ(names.size(), 40u) << c.what;
    EXPECT_TRUE(names.contains(f.journal.store->launch_file)) << c.what;
    EXPECT_FALSE(names.contains(others[0])) << c.what;  // the oldest of the others
    auto records = f.retention_records();
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0]["deleted_files"], 1) << c.what;
    EXPECT_EQ(records[0]["kept_files"], 40) << c.what;
  }
}

// The four files hold 36 MiB. Deleting the oldest leaves 27, still over the limit, and deleting
// the next leaves 18, where the sweep stops.
TEST(Retention, SizePassDeletesTheOldestUntil24MiBRemain) {
  RetentionFixture f;
  for (unsigned i = 0; i < 4; ++i) f.add(i, kSampleTime - (4 - i) * kSecond, 9 * kMiB, kSampleTime);
  retention_sweep(*f.journal.store);
  EXPECT_EQ(f.names().size(), 3u);  // two 9 MiB files and the current one
  auto records = f.retention_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(counts(records[0]), (base::Json{{"deleted_files", 2}, {"deleted_bytes", 18 * kMiB}, {"failed_deletes", 0},
                                            {"kept_files", 3}, {"kept_bytes", 18 * kMiB}}));
}

TEST(Retention, FailedDeleteStillLowersTheTotal) {
  RetentionFixture f;
  std::vector<std::string> names;
  for (unsigned i = 0; i < 4; ++i) names.push_back(f.add(i, kSampleTime - (4 - i) * kSecond, 9 * kMiB, kSampleTime));
  f.add(9, kSampleTime - 400 * kDay, 5, kSampleTime - 31 * kDay);  // too old, and its delete fails too
  std::vector<std::string> tried;
  retention_sweep(*f.journal.store, [&](const std::filesystem::path& path) {
    tried.push_back(path.filename());
    // The first path tried is the file that is too old, as the age pass runs before the size pass.
    // The second failure is the second oldest of the 9 MiB files.
    if (path.filename() == names[1] || tried.size() == 1) return base::RemoveOutcome::failed;
    return diagnostics::delete_launch_file(path);
  });
  // The failed second file counts as gone, so the sweep stops without deleting a third.
  EXPECT_EQ(tried.size(), 3u);
  // Six files less the one really deleted. The record says three kept, because the two whose
  // delete failed are still on disk but are counted as failed, not as kept.
  EXPECT_EQ(f.names().size(), 5u);
  auto records = f.retention_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(counts(records[0]), (base::Json{{"deleted_files", 1}, {"deleted_bytes", 9 * kMiB}, {"failed_deletes", 2},
                                            {"kept_files", 3}, {"kept_bytes", 18 * kMiB}}));
}

TEST(Retention, TheFileOfALaunchStillRunningIsNeverDeleted) {
  // Another launch holds its file's lock for as long as it runs; its file is the oldest,
  // too old and over the count, and stays all the same.
  RetentionFixture f;
  std::string running = f.add(90, kSampleTime - 400 * kDay, 10, kSampleTime - 31 * kDay);
  // The test holds the shared lock in place of the other launch.
  auto held = base::lock_file_shared(f.launches / running);
  ASSERT_TRUE(held);
  f.add_young(40);
  retention_sweep(*f.journal.store);
  auto names = f.names();
  EXPECT_TRUE(names.contains(running));
  EXPECT_EQ(names.size(), 40u);
  auto records = f.retention_records();
  ASSERT_EQ(records.size(), 1u);
  // There are 42 files with the current one, so two must go. The two oldest young files are taken
  // instead of the locked one, which counts as kept and not as a failed delete. The 390 bytes are
  // 39 files of 10.
  EXPECT_EQ(counts(records[0]), (base::Json{{"deleted_files", 2}, {"deleted_bytes", 20}, {"failed_deletes", 0},
                                            {"kept_files", 40}, {"kept_bytes", 390}}));

  // Once that launch has ended, the next sweep may delete its file.
  held.reset();
  retention_sweep(*f.journal.store);
  EXPECT_FALSE(f.names().contains(running));
}

// A launch has handed over when its journal ends with the check for another instance, leaving
// aside a retention record after it. Such files go before older ones: two of the 42 must go, and
// they are the 11th and the 21st, not the two oldest.
TEST(Retention, LaunchesThatHandedOverAreTheFirstToGo) {
  RetentionFixture f;
  const std::string start = R"({"kind":"launch.start","seq":1})";
  const std::string checking = R"({"kind":"instance.checking","seq":4})";
  const std::string retention = R"({"deleted_files":1,"kind":"diagnostics.retention","seq":5})";
  std::vector<std::string> names;
  for (unsigned i = 0; i < 41; ++i) {  // with the current file: 42
    names.push_back(launch_name(kSampleTime - (41 - i) * kSecond, i));
    std::vector<std::string> lines = {start};
    if (i == 10) lines = {start, checking};
    if (i == 20) lines = {start, checking, retention};  // its own sweep wrote after the check
    // Here a further record follows the check, so the launch carried on and its file gets no early
    // deletion.
    if (i == 30) lines = {start, checking, R"({"kind":"instance.primary","seq":5})"};  // went on
    diagnostics_testing::write_launch_file(f.launches, names.back(), lines);
    diagnostics_testing::set_modified(f.launches / names.back(), kSampleTime);
  }
  retention_sweep(*f.journal.store);
  auto left = f.names();
  EXPECT_EQ(left.size(), 40u);
  EXPECT_FALSE(left.contains(names[10]));
  EXPECT_FALSE(left.contains(names[20]));
  EXPECT_TRUE(left.contains(names[0]));  // the oldest, which did not hand over
  EXPECT_TRUE(left.contains(names[30]));
  EXPECT_EQ(f.retention_records().at(0)["deleted_files"], 2);
  EXPECT_EQ(f.retention_records().at(0)["kept_files"], 40);
}

TEST(Retention, ForeignFilesAndFoldersAreNeverTouched) {
  RetentionFixture f;
  f.add_young(45);
  testing_support::write_text(f.launches / "notes.txt", "x");
  testing_support::write_text(f.launches / "20200101T000000Z-0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3c.JSONL", "x");
  // A folder with a valid and very old launch name, which neither counts towards the limit nor
  // gets deleted.
  std::filesystem::create_directory(f.launches / launch_name(kSampleTime - 400 * kDay, 99));
  diagnostics_testing::set_modified(f.launches / "notes.txt", kSampleTime - 400 * kDay);
  retention_sweep(*f.journal.store);
  auto names = f.names();
  // Of 46 launch files 40 stay; the text file, the file with the upper-case extension and the
  // folder make 43.
  EXPECT_EQ(names.size(), 43u);
  EXPECT_TRUE(names.contains("notes.txt"));
  EXPECT_TRUE(names.contains(launch_name(kSampleTime - 400 * kDay, 99)));
  EXPECT_EQ(f.retention_records().at(0)["kept_files"], 40);
}

TEST(Retention, WithoutAFolderNothingHappens) {
  RetentionFixture f;
  f.add_young(45);
  // Without a folder the sweep returns with all 46 files in place, although that is six over the
  // limit, and it writes no record.
  f.journal.store->dir.reset();
  retention_sweep(*f.journal.store);
  EXPECT_EQ(f.names().size(), 46u);
  EXPECT_TRUE(f.journal.lines().empty());
}

}  // namespace
