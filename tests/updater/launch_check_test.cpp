// The launch-time update check: the marker judged against the running version, and what
// is removed on every launch.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "updater/launch_check.h"

namespace {

using testing_support::write_text;

// One record as the launch check reported it. Tests place a marker or a stash, run the check and
// compare the collected entries; the kind is stored as a string because the callback receives only
// a view.
struct Written {
  std::string kind;
  base::Json fields;
};

// Gives each test its own folder, in which neither the stash nor the marker exists until the test
// writes it. Records add up over several runs of the same object.
struct CheckRun {
  testing_support::TempDir temp;
  std::vector<Written> records;

  updater::LaunchCheckPlaces places() { return {temp / "local" / "updates", temp / "roaming" / "update-ready.json"}; }

  void run(std::string_view version = "0.1.54") {
    updater::run_launch_update_check(places(), version, [this](std::string_view kind, base::Json fields) {
      records.push_back({std::string(kind), std::move(fields)});
    });
  }
};

// A matching version with a known route is confirmed; with a missing, null or unknown route it is
// recorded as applied on "launch", and "Quit" is unknown because case counts. Another version is
// not applied, with the route "none" when there isn't one. Any number of leading "v"s is ignored
// in the comparison, yet the record keeps the marker's own text.
TEST(LaunchUpdateCheckTest, JudgesTheMarkerAgainstTheRunningVersion) {
  struct Case {
    std::string marker;
    std::string kind;
    base::Json fields;
  };
  // A version that is missing, empty, not a string or contains a space becomes "unknown", while
  // "v" is kept but matches nothing. JSON that isn't an object is judged like a marker without
  // fields. Text that doesn't parse, including an empty file or one with a byte order mark, is
  // "unreadable".
  for (const auto& c : std::vector<Case>{
           {R"({"version": "0.1.54", "via": "quit"})", "update.confirmed", {{"version", "0.1.54"}, {"via", "quit"}}},
           {R"({"version": "v0.1.54", "via": "tap"})", "update.confirmed", {{"version", "v0.1.54"}, {"via", "tap"}}},
           {R"({"version": "vv0.1.54", "via": "launch"})",
            "update.confirmed",
            {{"version", "vv0.1.54"}, {"via", "launch"}}},
           {R"({"version": "0.1.54", "via": null})", "update.applied_on", {{"version", "0.1.54"}, {"via", "launch"}}},
           {R"({"version": "0.1.54"})", "update.applied_on", {{"version", "0.1.54"}, {"via", "launch"}}},
           {R"({"version": "0.1.54", "via": "Quit"})", "update.applied_on", {{"version", "0.1.54"}, {"via", "launch"}}},
           {R"({"version": "0.2.0", "via": null})", "update.not_applied", {{"version", "0.2.0"}, {"via", "none"}}},
           {R"({"version": "0.2.0", "via": "quit"})", "update.not_applied", {{"version", "0.2.0"}, {"via", "quit"}}},
           {R"({"via": "tap"})", "update.not_applied", {{"version", "unknown"}, {"via", "tap"}}},
           {R"({"version": 154, "via": "tap"})", "update.not_applied", {{"version", "unknown"}, {"via", "tap"}}},
           {R"({"version": "", "via": null})", "update.not_applied", {{"version", "unknown"}, {"via", "none"}}},
           {R"({"version": "0.1.54 beta", "via": null})",
            "update.not_applied",
            {{"version", "unknown"}, {"via", "none"}}},
           {R"({"version": "v", "via": null})", "update.not_applied", {{"version", "v"}, {"via", "none"}}},
           {R"(["0.1.54", "quit"])", "update.not_applied", {{"version", "unknown"}, {"via", "none"}}},
           {R"("0.1.54")", "update.not_applied", {{"version", "unknown"}, {"via", "none"}}},
           {"{not json", "update.marker", {{"result", "unreadable"}}},
           {"", "update.marker", {{"result", "unreadable"}}},
           {"\xEF\xBB\xBF{\"version\": \"0.1.54\", \"via\": \"quit\"}", "update.marker", {{"result", "unreadable"}}},
       }) {
    CheckRun check;
    write_text(*check.places().marker, c.marker);
    check.run();
    // Stops here on a wrong count, so the lines below don't index into an empty list.
    ASSERT_EQ(check.records.size(), 1u) << c.marker;
    EXPECT_EQ(check.records[0].kind, c.kind) << c.marker;
    EXPECT_EQ(check.records[0].fields, c.fields) << c.marker;
    // Once read, the marker goes whatever the verdict, so it is judged on one launch only.
    EXPECT_FALSE(std::filesystem::exists(*check.places().marker)) << c.marker;
  }
}

// Only a small "v" is dropped, on either side, and the rest must be equal as a whole: "0.1.540"
// merely begins like "0.1.54". An empty marker version matches nothing, not even an empty running
// version.
TEST(LaunchUpdateCheckTest, ComparesWithTheRunningVersionWithoutItsLeadingV) {
  EXPECT_TRUE(updater::marker_matches("0.1.54", "v0.1.54"));
  EXPECT_TRUE(updater::marker_matches("v0.1.54", "0.1.54"));
  EXPECT_FALSE(updater::marker_matches("V0.1.54", "0.1.54"));
  EXPECT_FALSE(updater::marker_matches("0.1.540", "0.1.54"));
  EXPECT_FALSE(updater::marker_matches("", ""));
}

// The stash goes with everything nested in it and without a record; no marker is placed, so the
// list stays empty.
TEST(LaunchUpdateCheckTest, RemovesTheStashOnEveryLaunch) {
  CheckRun check;
  write_text(*check.places().stash / "Orvantide-0.2.0-setup.exe", "installer");
  write_text(*check.places().stash / "nested" / "part", "x");
  check.run();
  EXPECT_FALSE(std::filesystem::exists(*check.places().stash));
  EXPECT_TRUE(check.records.empty());

  // A second launch finds neither and records nothing.
  check.run();
  EXPECT_TRUE(check.records.empty());
}

// Differs from a marker with broken JSON, which is recorded and removed: when the reading itself
// fails, there is no verdict and the entry stays.
TEST(LaunchUpdateCheckTest, AMarkerThatCantBeReadStaysAndIsNotRecorded) {
  CheckRun check;
  // A folder where the marker should be can't be read as a file.
  std::filesystem::create_directories(*check.places().marker);
  check.run();
  EXPECT_TRUE(check.records.empty());
  EXPECT_TRUE(std::filesystem::exists(*check.places().marker));
}

// Only a small regular file is read: a FIFO, a link or an oversized file at the marker's
// place is an unreadable marker, left where it is, and nothing waits for a writer.
TEST(LaunchUpdateCheckTest, OnlyASmallRegularMarkerIsRead) {
  // The text passed in would be confirmed if it were read, so an empty record list shows that the
  // check refused the entry before judging it.
  for (const auto& odd : testing_support::odd_files(R"({"version": "0.1.54", "via": "quit"})", 65536)) {
    SCOPED_TRACE(odd.what);
    CheckRun check;
    // A new CheckRun has no folder for the marker yet.
    std::filesystem::create_directories(check.places().marker->parent_path());
    odd.place(*check.places().marker);
    check.run();
    EXPECT_TRUE(check.records.empty());
    // Looks at the entry itself. `exists` would follow a link and report one with no target as
    // missing.
    EXPECT_TRUE(std::filesystem::symlink_status(*check.places().marker).type() != std::filesystem::file_type::not_found);
  }
}

TEST(LaunchUpdateCheckTest, UnresolvedPlacesSkipTheirSteps) {
  std::vector<Written> records;
  updater::run_launch_update_check({}, "0.1.54", [&](std::string_view kind, base::Json fields) {
    records.push_back({std::string(kind), std::move(fields)});
  });
  EXPECT_TRUE(records.empty());

  CheckRun check;
  write_text(*check.places().marker, R"({"version": "0.1.54", "via": "quit"})");
  // Only the stash is unresolved here; the marker is still judged, so neither step depends on the
  // other.
  updater::run_launch_update_check({std::nullopt, check.places().marker}, "0.1.54",
                                   [&](std::string_view kind, base::Json) {
                                     records.push_back({std::string(kind), {}});
                                   });
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, "update.confirmed");
}

}  // namespace
