/*
 * Runs whole exports against a fixture with its own folders and a clock that the test moves, then
 * opens the written zip and compares its entries. An export selects launch files within a budget,
 * builds and checks the manifest, writes the archive under a partial name, gives it a free final
 * name and prunes the default folder. Some tests call one of these steps directly to reach a state
 * that a full run would not meet. A returned result keeps its bundle from being pruned while it
 * exists, so the scopes of results in the pruning tests matter.
 */
#include "diagnostics/export_bundle.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <thread>

#include "diagnostics/export_manifest.h"
#include "diagnostics/export_prune.h"
#include "diagnostics/export_zip.h"
#include "diagnostics/time_forms.h"
#include "export_fixture.h"
#include "journal_fixture.h"
#include "zip_read_back.h"

namespace {

using diagnostics_testing::entry_names;
using diagnostics_testing::ExportFixture;
using diagnostics_testing::folder_names;
using diagnostics_testing::kSampleStamp;
using diagnostics_testing::read_zip;
using testing_support::read_text;
using testing_support::write_text;

// The export's budget is 8 of these, the 8388608 that the manifest states as export_max_raw_bytes.
constexpr std::uint64_t kMiB = 1'048'576;

// The fixture's clock starts at the sample time, so this is the name a first export gets. Counter
// 0 adds no suffix; higher ones put a hyphen and the number before ".zip".
std::string bundle(unsigned counter = 0) { return diagnostics::bundle_file_name(kSampleStamp, counter); }

// Marks the test as failed and returns null when there is no manifest, because gtest's ASSERT
// macros can't be used in a function that returns a value.
base::Json manifest_of(const std::vector<diagnostics_testing::ZipEntryBack>& entries) {
  for (const auto& entry : entries) {
    if (entry.name == "manifest.json") return base::Json::parse(entry.bytes);
  }
  ADD_FAILURE() << "no manifest.json";
  return nullptr;
}

base::Json manifest_of(const diagnostics::ExportResult& result) { return manifest_of(read_zip(result.path)); }

// Keeps the manifest's order, which is newest first, so that callers can compare the order as well
// as the set.
std::vector<std::string> launch_files_of(const base::Json& manifest) {
  std::vector<std::string> files;
  for (const auto& entry : manifest["launches"]) files.push_back(entry["file"]);
  return files;
}

TEST(ExportReadme, IsFifteenAsciiLinesEndedByCrLf) {
  const char* lines[] = {
      "Orvantide desktop diagnostics bundle",
      "",
      "manifest.json   what is included: exporter version, time, limits, launches, crash-report references",
      "launches/       one JSON-lines file per desktop launch (newest first in the manifest)",
      "",
      "Every record names its component (shell, webview, frontend, runner, updater).",
      "A previous launch with no completion marker means the final write did not happen;",
      "it is not proof of a crash or of its cause.",
      "",
      "Records hold codes, versions, times and file coordinates only. They never hold",
      "message text, chat or prompt content, attachments, credentials, command-line",
      "arguments or environment values. Crash dumps are referenced by name, size and",
      "time and are never included.",
      "",
      "This bundle was written to this computer only. Nothing was uploaded.",
  };
  // Every line gets CR LF, the last one included, so the text ends with a line break.
  std::string expected;
  for (const char* line : lines) expected += std::string(line) + "\r\n";
  // Checks the table above and not the export: whoever edits the text has to change this size too,
  // and a slip in copying shows before the zip is read.
  EXPECT_EQ(expected.size(), 778u);

  ExportFixture f;
  auto result = f.run();
  ASSERT_TRUE(result) << result.error();
  auto entries = read_zip(result->path);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].name, "README.txt");
  EXPECT_EQ(entries[0].bytes, expected);
}

TEST(ExportBundle, WithoutLaunchesHoldsTheReadmeAndTheSortedPrettyManifest) {
  ExportFixture f;
  auto result = f.run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->path, (f.export_folder / bundle()).string());
  // The size reported is that of the finished file on disk, not the sum of its entries.
  EXPECT_EQ(result->bytes, std::filesystem::file_size(result->path));
  EXPECT_EQ(result->launches, 0u);
  EXPECT_EQ(result->dropped_lines, 0u);
  EXPECT_EQ(result->exported_at, "2026-03-04T05:06:07.891Z");

  auto entries = read_zip(result->path);
  ASSERT_EQ(entry_names(entries), (std::vector<std::string>{"README.txt", "manifest.json"}));
  // Compared byte for byte: keys sorted, two spaces of indentation, no line break after the last
  // brace. A new field or a changed limit therefore has to be entered here, at its place in the
  // alphabet.
  EXPECT_EQ(entries[1].bytes, R"({
  "components": [
    "shell",
    "webview",
    "frontend",
    "runner",
    "updater",
    "diagnostics"
  ],
  "crash_references": {
    "dir": "~/data/EBWebView/Crashpad/reports",
    "dir_present": false,
    "included": false,
    "list": [],
    "other_files": 0,
    "source": "webview2_crashpad",
    "total": 0
  },
  "dropped_lines": 0,
  "exported_at": "2026-03-04T05:06:07.891Z",
  "exporter": {
    "build_git_sha": "0123456789ab",
    "desktop_version": "0.1.54",
    "launch_id": null,
    "profile": "release",
    "target": "linux-x86_64"
  },
  "format": 1,
  "hooks": {},
  "launches": [],
  "launches_skipped_over_budget": 0,
  "limits": {
    "export_max_bundles": 5,
    "export_max_launches": 10,
    "export_max_raw_bytes": 8388608,
    "max_age_days": 30,
    "max_launch_bytes": 2097152,
    "max_launch_files": 40,
    "max_launch_records": 4000,
    "max_record_bytes": 4096,
    "max_total_bytes": 25165824
  },
  "uploaded": false
})");
  EXPECT_EQ(folder_names(f.export_folder), std::vector<std::string>{bundle()}) << "no partial file is left";
}

TEST(ExportBundle, EntriesAreDeflatedRegularFilesStampedWithTheExportTimeNewestLaunchFirst) {
  ExportFixture f;
  f.launch(0, 1, {R"({"kind":"launch.start","ts":"2026-03-04T05:06:07.891Z"})"});
  // The keys are deliberately out of order, so a plain copy of the line would not pass the check
  // on the entry's bytes below.
  f.launch(5, 2, {R"({"ts":"2026-03-04T05:06:12.000Z","kind":"launch.start","b":1,"a":2})"});
  auto result = f.run();
  ASSERT_TRUE(result) << result.error();
  auto entries = read_zip(result->path);
  auto older = diagnostics_testing::launch_name(diagnostics_testing::kSampleTime, 1);
  // The fixture takes seconds and launch_name takes time units: 5 seconds are 50,000,000.
  auto newer = diagnostics_testing::launch_name(diagnostics_testing::kSampleTime + 50'000'000, 2);
  ASSERT_EQ(entry_names(entries),
            (std::vector<std::string>{"README.txt", "manifest.json", "launches/" + newer, "launches/" + older}));
  // Worked out from the export's time, not from the launches' times, and expected on all entries
  // alike, in the zip format's DOS date and time.
  auto stamp = diagnostics::make_entry_settings(diagnostics_testing::kSampleTime);
  diagnostics_testing::expect_bundle_entry_form(entries, stamp.dos_date, stamp.dos_time);
  // Copies are rewritten compactly with sorted keys.
  EXPECT_EQ(entries[2].bytes, R"({"a":2,"b":1,"kind":"launch.start","ts":"2026-03-04T05:06:12.000Z"})"
                              "\n");
  EXPECT_EQ(launch_files_of(manifest_of(entries)), (std::vector<std::string>{newer, older}));
  EXPECT_EQ(result->launches, 2u);
}

TEST(ExportBundle, LaunchEntriesSummariseTheKeptRecords) {
  ExportFixture f;
  // Of these five lines, "not json" is dropped and counted, the blank one is passed over without
  // being counted, and three are kept. The last one is a valid record although its kind and ts are
  // numbers.
  f.launch(1, 1,
           {R"({"kind":"launch.start","ts":"2026-03-04T05:06:08.000Z","desktop_version":"0.1.50"})",
            "not json", "   ", R"({"kind":"shutdown.completed","ts":"2026-03-04T05:07:00.000Z"})",
            R"({"kind":5,"ts":7})"});
  // The version is missing from the first record and is taken from the second. There is no ts at
  // all, so started_at stays null in spite of the launch.start.
  f.launch(2, 2, {R"({"kind":"launch.start"})", R"({"kind":"other.thing","desktop_version":"0.2.0"})"});
  f.launch(3, 3, {});
  // Both lines are dropped: the first is JSON but not an object, the second is an object that is
  // not accepted as a record.
  f.launch(4, 4, {"[1,2]", R"({"free":"some free text"})"});
  auto result = f.run();
  ASSERT_TRUE(result) << result.error();
  // One line from the first launch and two from the fourth.
  EXPECT_EQ(result->dropped_lines, 3u);
  auto entries = read_zip(result->path);
  auto manifest = manifest_of(entries);
  EXPECT_EQ(manifest["dropped_lines"], 3);
  ASSERT_EQ(manifest["launches"].size(), 4u);

  // Builds the same name as the fixture does for launch(seconds, n), turning seconds into time
  // units.
  auto name = [](int seconds, unsigned n) {
    return diagnostics_testing::launch_name(diagnostics_testing::kSampleTime + seconds * 10'000'000ULL, n);
  };
  // The id comes from the file's name, so it is known even for an empty file. The time in the name
  // has no part in it, so 0 will do.
  auto id = [](unsigned n) { return diagnostics::launch_id_from_file_name(diagnostics_testing::launch_name(0, n)); };
  auto unreadable = base::Json{{"completed", false}, {"desktop_version", nullptr}, {"dropped_lines", 2},
                               {"file", name(4, 4)}, {"last_kind", nullptr}, {"last_ts", nullptr},
                               {"launch_id", id(4)}, {"records", 0}, {"started_at", nullptr}};
  auto empty = base::Json{{"completed", false}, {"desktop_version", nullptr}, {"dropped_lines", 0},
                          {"file", name(3, 3)}, {"last_kind", nullptr}, {"last_ts", nullptr},
                          {"launch_id", id(3)}, {"records", 0}, {"started_at", nullptr}};
  auto version_later = base::Json{{"completed", false}, {"desktop_version", "0.2.0"}, {"dropped_lines", 0},
                                  {"file", name(2, 2)}, {"last_kind", "other.thing"}, {"last_ts", nullptr},
                                  {"launch_id", id(2)}, {"records", 2}, {"started_at", nullptr}};
  // The last record's kind and ts are not texts, so last_kind and last_ts are null even
  // though earlier records had them.
  auto completed = base::Json{{"completed", true}, {"desktop_version", "0.1.50"}, {"dropped_lines", 1},
                              {"file", name(1, 1)}, {"last_kind", nullptr}, {"last_ts", nullptr},
                              {"launch_id", id(1)}, {"records", 3}, {"started_at", "2026-03-04T05:06:08.000Z"}};
  // Newest first, so the launches appear in the reverse of the order in which they were made.
  EXPECT_EQ(manifest["launches"][0], unreadable);
  EXPECT_EQ(manifest["launches"][1], empty);
  EXPECT_EQ(manifest["launches"][2], version_later);
  // The shutdown.completed record counts although another record follows it.
  EXPECT_EQ(manifest["launches"][3], completed);

  // Neither the malformed line nor the blank one is copied; an empty file is an empty entry.
  ASSERT_EQ(entries.size(), 6u);
  // The README and the manifest take indexes 0 and 1, so launches start at 2: index 3 is the empty
  // file and index 5 the oldest launch.
  EXPECT_EQ(entries[3].bytes, "");
  EXPECT_EQ(entries[5].bytes,
            "{\"desktop_version\":\"0.1.50\",\"kind\":\"launch.start\",\"ts\":\"2026-03-04T05:06:08.000Z\"}\n"
            "{\"kind\":\"shutdown.completed\",\"ts\":\"2026-03-04T05:07:00.000Z\"}\n"
            "{\"kind\":5,\"ts\":7}\n");
}

TEST(ExportBundle, SelectionKeepsToTheBudgetAndTheTenNewestFiles) {
  {
    // The newest file alone is over the budget: skipped and counted, the older still taken.
    ExportFixture f;
    f.blank_launch(1, 1, kMiB);
    f.blank_launch(2, 2, kMiB);
    // At 9 MiB this file can't fit into 8 MiB even when nothing else is taken. Selection must go
    // on after it instead of stopping.
    auto too_large = f.blank_launch(3, 3, 9 * kMiB);
    auto result = f.run();
    ASSERT_TRUE(result) << result.error();
    auto manifest = manifest_of(*result);
    EXPECT_EQ(manifest["launches_skipped_over_budget"], 1);
    EXPECT_EQ(manifest["launches"].size(), 2u);
    EXPECT_EQ(result->launches, 2u);
    for (const auto& file : launch_files_of(manifest)) EXPECT_NE(file, too_large.filename().string());
  }
  {
    // Twelve of exactly 1 MiB: the eighth uses the budget up exactly; the ninth and tenth
    // are skipped, the two oldest never considered.
    ExportFixture f;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back(f.blank_launch(i, i, kMiB).filename().string());
    auto result = f.run();
    ASSERT_TRUE(result) << result.error();
    auto manifest = manifest_of(*result);
    EXPECT_EQ(manifest["launches_skipped_over_budget"], 2);
    // Files 11 down to 4 are taken, 8 MiB in all, so a total equal to the budget is still allowed.
    // Files 3 and 2 are the two counted as skipped; 1 and 0 fall outside the ten newest and are
    // not counted.
    EXPECT_EQ(launch_files_of(manifest), std::vector<std::string>(names.rbegin(), names.rbegin() + 8));
  }
}

TEST(ExportBundle, AFileThatCannotBeReadIsSkippedAndGivesItsBudgetBack) {
  ExportFixture f;
  auto oldest = f.launch(1, 1, {R"({"kind":"a.b"})"});
  auto middle = f.launch(2, 2, {R"({"kind":"c.d"})"});
  auto newest = f.launch(3, 3, {R"({"kind":"e.f"})"});
  // The list is taken before the file is removed, which leaves an entry whose file is gone by the
  // time it is opened.
  auto listing = diagnostics::list_launch_files(f.launches);
  ASSERT_EQ(listing.size(), 3u);
  // Listed at 4 MiB each, and the newest gone by the time it is read: the oldest, over the
  // budget while the newest counted, now fits.
  for (auto& entry : listing) entry.bytes = 4 * kMiB;
  std::filesystem::remove(newest);
  auto selection = diagnostics::select_launches(listing);
  // At 4 MiB each only two of the three fit into 8 MiB. The missing newest is the one counted as
  // skipped, and with its share given back the middle and the oldest use up the budget exactly.
  EXPECT_EQ(selection.skipped, 1u);
  ASSERT_EQ(selection.included.size(), 2u);
  EXPECT_EQ(selection.included[0].file, middle.filename().string());
  EXPECT_EQ(selection.included[1].file, oldest.filename().string());
}

TEST(ExportBundle, MoreThanFiftyCrashDumpsListTheFiftyNewestAndCountAll) {
  ExportFixture f;
  auto crash_folder = f.temp / "data" / "EBWebView" / "Crashpad" / "reports";
  for (unsigned i = 0; i < 55; ++i) {
    char name[48];
    // The number is written in hexadecimal, so the newest dump, number 54, is named 00000036.
    std::snprintf(name, sizeof name, "%08x-0000-4000-8000-000000000000.dmp", i);
    write_text(crash_folder / name, "dump");
    diagnostics_testing::set_modified(crash_folder / name, diagnostics_testing::kSampleTime + i * 10'000'000ULL);
  }
  write_text(crash_folder / "settings.dat", "x");
  // Shaped like a dump but not a safe token: another file, not a rejected manifest.
  write_text(crash_folder / "------------------------------------.dmp", "");
  auto result = f.run();
  ASSERT_TRUE(result) << result.error();
  auto references = manifest_of(*result)["crash_references"];
  EXPECT_EQ(references["total"], 55);
  EXPECT_EQ(references["other_files"], 2);
  EXPECT_EQ(references["dir_present"], true);
  ASSERT_EQ(references["list"].size(), 50u);
  // 54 seconds after 05:06:07.891 is 05:07:01.891. The 4 bytes are the text "dump".
  EXPECT_EQ(references["list"][0],
            (base::Json{{"bytes", 4}, {"modified", "2026-03-04T05:07:01.891Z"}, {"name", "00000036-0000-4000-8000-000000000000.dmp"}}));
}

TEST(ExportBundle, ExportsWithinOneSecondTakeTheNextCounter) {
  // The clock stands still unless the test moves it, so the exports all get the same stamp and
  // differ by their counter alone. Names hold whole seconds: 07.891 and 07.991 give the same one.
  ExportFixture f;
  auto first = f.run();
  auto second = f.run();
  f.manual.wall_time += 1'000'000;  // 0.1 s later, still the same second
  auto third = f.run();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(std::filesystem::path(first->path).filename(), bundle());
  EXPECT_EQ(std::filesystem::path(second->path).filename(), bundle(1));
  EXPECT_EQ(std::filesystem::path(third->path).filename(), bundle(2));
}

TEST(ExportBundle, ConcurrentExportsOfOneSecondWriteSeparateWholeBundles) {
  ExportFixture f;
  f.launch(0, 1, diagnostics_testing::noisy_records(2000));
  // Each thread fills its own slot, and the slots are read only after both threads have been
  // joined.
  std::optional<base::Result<diagnostics::ExportResult>> a, b;
  std::thread one([&] { a = f.run(); });
  std::thread two([&] { b = f.run(); });
  one.join();
  two.join();
  ASSERT_TRUE(*a && *b);
  EXPECT_NE((*a)->path, (*b)->path);
  // The names are in plain text order, where '-' comes before '.', so the bundle with a counter
  // precedes the one without.
  EXPECT_EQ(folder_names(f.export_folder), (std::vector<std::string>{bundle(1), bundle()}));
  // README, manifest and the one launch: both exports wrote complete archives although they ran at
  // the same time.
  for (const auto& path : {(*a)->path, (*b)->path}) EXPECT_EQ(read_zip(path).size(), 3u) << path;
}

TEST(ExportBundle, NeverReplacesABundleThatTookItsName) {
  ExportFixture f;
  std::filesystem::create_directories(f.export_folder);
  auto partial = f.export_folder / (bundle() + ".partial");
  write_text(partial, "new bundle");
  // Bundles written meanwhile by another export under the name the search had chosen.
  write_text(f.export_folder / bundle(), "first");
  write_text(f.export_folder / bundle(1), "second");
  // Starts at counter 0 as if that name were still free. Names 0 and 1 turn out to be taken, so
  // the search has to go on to 2 rather than write over them.
  auto placed = diagnostics::place_bundle(partial, f.export_folder, kSampleStamp, 0);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, f.export_folder / bundle(2));
  EXPECT_EQ(read_text(f.export_folder / bundle()), "first");
  EXPECT_EQ(read_text(f.export_folder / bundle(1)), "second");
  EXPECT_EQ(read_text(*placed), "new bundle");
  // The partial file becomes the bundle; no copy of it stays behind.
  EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST(ExportBundle, EveryNameOfTheSecondTakenFailsWithoutTouchingThem) {
  ExportFixture f;
  // Takes all the counters from 0 to the maximum, which makes one file more than the maximum.
  for (unsigned n = 0; n <= diagnostics::kMaxBundleCounter; ++n) write_text(f.export_folder / bundle(n), "kept");
  auto result = f.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "already_exists");
  auto names = folder_names(f.export_folder);
  // A failed export must not prune either, or it would delete bundles without adding one.
  EXPECT_EQ(names.size(), diagnostics::kMaxBundleCounter + 1) << "nothing added, nothing pruned";
  for (const auto& name : names) EXPECT_EQ(read_text(f.export_folder / name), "kept") << name;

  // The same limit met in the last step: the archive is already written, but no counter is left
  // for it.
  auto partial = f.export_folder / "orphan.partial";
  write_text(partial, "x");
  auto placed = diagnostics::place_bundle(partial, f.export_folder, kSampleStamp, 0);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "already_exists");
}

TEST(ExportBundle, PruningKeepsTheFiveGreatestNamesOfTheDefaultFolderOnly) {
  // With the new bundle there are eight names for five places, so the first three go. Order is
  // that of plain text, not of counters: "-10" and "-2" both come before the name without a
  // counter. Partial files take up places like finished bundles.
  const std::vector<std::string> earlier = {
      "orvantide-diagnostics-20250101T000000Z.zip",
      "orvantide-diagnostics-20250101T000001Z-10.zip",
      "orvantide-diagnostics-20250101T000001Z-2.zip",
      "orvantide-diagnostics-20250101T000001Z.zip",
      "orvantide-diagnostics-20250101T000001Z.zip.partial",
      "orvantide-diagnostics-20260101T000000Z.zip",
      "orvantide-diagnostics-20260101T000000Z.zip.partial",
  };
  // Names that come close to a bundle's but do not match the filter. They neither count towards
  // the five nor get deleted.
  const std::vector<std::string> foreign = {"notes.txt", "orvantide-diagnostics.zip", "Orvantide-diagnostics-20250101T000000Z.zip",
                                            "orvantide-diagnostics-20250101T000000Z.zip.bak"};
  {
    ExportFixture f;
    for (const auto& name : earlier) write_text(f.export_folder / name, "old");
    for (const auto& name : foreign) write_text(f.export_folder / name, "theirs");
    auto result = f.run();
    ASSERT_TRUE(result) << result.error();
    std::vector<std::string> expected = foreign;
    expected.insert(expected.end(), {"orvantide-diagnostics-20250101T000001Z.zip",
                                     "orvantide-diagnostics-20250101T000001Z.zip.partial",
                                     "orvantide-diagnostics-20260101T000000Z.zip",
                                     "orvantide-diagnostics-20260101T000000Z.zip.partial", bundle()});
    // The names left alone and the bundles kept mix in text order, as the capital letter sorts
    // first, so the joined list has to be sorted.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(f.export_folder), expected);
  }
  {
    // A folder the caller names is created and never pruned; no "export" folder appears.
    ExportFixture f;
    auto chosen = f.temp / "chosen" / "deeper";
    for (const auto& name : earlier) write_text(chosen / name, "old");
    auto result = f.run(chosen);
    ASSERT_TRUE(result) << result.error();
    // All seven earlier files are still there beside the new bundle, well over the five that the
    // default folder would keep.
    EXPECT_EQ(folder_names(chosen).size(), earlier.size() + 1);
    EXPECT_FALSE(std::filesystem::exists(f.export_folder));
  }
  {
    ExportFixture f;
    // Neither level of this path exists yet, so both have to be created.
    auto chosen = f.temp / "new" / "folder";
    auto result = f.run(chosen);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->path, (chosen / bundle()).string());
    EXPECT_FALSE(std::filesystem::exists(f.export_folder));
  }
}

TEST(ExportBundle, TheNewBundleAndBundlesStillHeldAreNeverPruned) {
  ExportFixture f;
  // Five bundles whose names sort after any bundle written now (a clock set back).
  std::vector<std::string> later;
  for (int day = 1; day <= 5; ++day) {
    later.push_back("orvantide-diagnostics-2099010" + std::to_string(day) + "T000000Z.zip");
    write_text(f.export_folder / later.back(), "later");
  }
  // Another export is still reporting the smallest of them.
  auto held = base::lock_file_shared(f.export_folder / later[0]);
  ASSERT_TRUE(held);
  {
    auto result = f.run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(std::filesystem::exists(result->path));
    // Six bundles for five places. The smallest name is the new bundle itself and the next,
    // later[0], is held, so later[1] is the one deleted.
    EXPECT_EQ(folder_names(f.export_folder),
              (std::vector<std::string>{bundle(), later[0], later[2], later[3], later[4]}));

    // While that result is held, the next export passes over its bundle too.
    held.reset();
    auto next = f.run();
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(std::filesystem::path(next->path).filename(), bundle(1));
    // Again one too many. The two smallest are the bundle just written and the one whose result is
    // still held, so later[0], now released, goes.
    EXPECT_EQ(folder_names(f.export_folder), (std::vector<std::string>{bundle(1), bundle(), later[2], later[3], later[4]}));
  }
  // Both earlier results have gone out of scope, so nothing protects their bundles any longer.
  // bundle(1) is the smallest name and is deleted, while the new bundle(2) stays.
  auto last = f.run();
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(folder_names(f.export_folder), (std::vector<std::string>{bundle(2), bundle(), later[2], later[3], later[4]}));
}

TEST(ExportBundle, ConcurrentExportsEachNameABundleThatIsThere) {
  ExportFixture f;
  f.launch(0, 1, diagnostics_testing::noisy_records(200));
  constexpr int kExports = 8;
  // Sized before the threads start, so the vector does not move the elements that the threads
  // refer to.
  std::vector<std::optional<base::Result<diagnostics::ExportResult>>> results(kExports);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&] { result = f.run(); });
  for (auto& thread : threads) thread.join();
  // While the results are held, each names its whole bundle.
  for (const auto& result : results) {
    ASSERT_TRUE(*result) << result->error();
    // Eight bundles exist at once, more than the five normally kept, because each result still
    // holds its own.
    EXPECT_EQ(read_zip((*result)->path).size(), 3u) << (*result)->path;
  }
  // Destroying the results releases their bundles. The next export then finds nine and prunes down
  // to five.
  results.clear();
  EXPECT_EQ(f.run().ok(), true);
  EXPECT_EQ(folder_names(f.export_folder).size(), 5u);
}

// A match needs the fixed prefix with its final hyphen and ".zip" or ".zip.partial" at the end, in
// exactly this letter case. What lies between is not checked and may be empty.
TEST(ExportBundle, BundleNameFilterMatchesBundlesAndPartialFiles) {
  struct Case {
    std::string name;
    bool bundle;
  } cases[] = {
      {"orvantide-diagnostics-20260102T030405Z.zip", true},
      {"orvantide-diagnostics-20260102T030405Z-1.zip", true},
      {"orvantide-diagnostics-20260102T030405Z.zip.partial", true},
      {"orvantide-diagnostics-.zip", true},
      {"orvantide-diagnostics-x.ZIP", false},
      {"orvantide-diagnostics-x.partial", false},
      {"orvantide-diagnostics-x.zip.partial.old", false},
      {"orvantide-diagnostics.zip", false},
      {"xorvantide-diagnostics-x.zip", false},
  };
  for (const auto& c : cases) {
    // A match returns the full path in the given folder, anything else returns nothing. The folder
    // does not have to exist, since the name alone decides.
    auto entry = diagnostics::export_bundle_entry("/f", c.name);
    EXPECT_EQ(entry.has_value(), c.bundle) << c.name;
    if (entry) EXPECT_EQ(*entry, std::filesystem::path("/f") / c.name);
  }
}

TEST(ExportBundle, FailuresLeaveNothingBehind) {
  {
    // A hook name that is not a record key fails the manifest's shape check before any
    // file is made.
    ExportFixture f;
    auto result = f.run(std::nullopt, {{"Panic.Hook", "installed"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "manifest_rejected");
    EXPECT_FALSE(std::filesystem::exists(f.export_folder));
  }
  {
    // The archive's writes fail (as on a full disk): no partial file stays, no bundle.
    ExportFixture f;
    f.launch(0, 1, diagnostics_testing::noisy_records(2000));
    std::filesystem::create_directories(f.export_folder);
    // Given a value here because the result is assigned inside the block below and examined after
    // it.
    base::Result<diagnostics::ExportResult> result = base::fail("not run");
    {
      // The block ends the limit's lifetime before the checks. The 2000 records make an archive
      // larger than 65,536 bytes, so a write fails partway.
      diagnostics_testing::FileSizeLimit limit(65'536);
      result = f.run();
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "zip_failed");
    // The folder was made beforehand, so an empty listing means that the partial file was removed.
    EXPECT_EQ(folder_names(f.export_folder), std::vector<std::string>{});
  }
  {
    // The output folder can't be created under a file: the io code, nothing written.
    ExportFixture f;
    write_text(f.temp / "plain-file", "x");
    // A folder can't be made below a plain file. The failure has no code of its own and is
    // reported under the general one.
    auto result = f.run(f.temp / "plain-file" / "out");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "io_other");
    EXPECT_EQ(folder_names(f.temp / "data"), std::vector<std::string>{"diagnostics"});
  }
}

}  // namespace
