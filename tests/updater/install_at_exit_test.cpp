// The install of a staged update at exit: the route, the deferral at the session's end,
// the check of the staged file, the records and the marker, the direct start of the
// installer and the fall-back to the framework's install.
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/files.h"
#include "peers/update_stand_in.h"
#include "framework/program_starts.h"
#include "port/headless/control.h"
#include "support/temp_dir.h"
#include "updater/install_at_exit.h"
#include "updater/stash.h"

namespace {

using updater::ApplyVia;

// Stands in for the effects of the install at exit: each callback notes what it was given, so a
// test can stage an update, call apply and then compare the lists. The callbacks capture `this`,
// so the fixture has to stay where it was constructed; a copy or move would leave them writing
// into the old object.
struct ExitFixture {
  testing_support::TempDir folder;
  updater::Updates updates;
  updater::InstallAtExit exit;
  // Kept in call order, so tests read a record's fields by its index.
  std::vector<base::Json> records;  // {kind, ...fields}
  std::vector<std::string> markers;
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> direct_starts;
  std::vector<std::string> component_installs;  // the bytes given
  // The callbacks read this flag and the next one when they are called, so a test may set them
  // after construction.
  bool ending = false;
  bool direct_start_works = true;

  ExitFixture() {
    exit.record_critical = [this](std::string_view kind, base::Json fields) {
      fields["kind"] = std::string(kind);
      records.push_back(std::move(fields));
    };
    exit.session_ending = [this] { return ending; };
    exit.write_marker = [this](std::string_view version, ApplyVia via) {
      // Version and route are joined, so one comparison with "0.2.0/quit" checks both.
      markers.push_back(std::string(version) + "/" + std::string(updater::apply_via_text(via)));
    };
    exit.temp_folder = folder / "tmp";
    // The folder has to exist for a direct start: the case below that points at an absent one ends
    // in the framework's install.
    std::filesystem::create_directories(exit.temp_folder);
    exit.process_id = 4242;
    // A fixed clock and process id make the direct start's folder predictable: taking the whole
    // seconds off leaves 123456789, hence "orvantide-update-4242-123456789".
    exit.nanoseconds_since_1970 = [] { return std::int64_t{1'766'000'000'123'456'789}; };
    exit.start_installer = [this](const std::filesystem::path& file, const std::vector<std::string>& arguments) {
      // The attempt is noted before its result is chosen, so a start that fails still counts.
      direct_starts.emplace_back(file, arguments);
      return direct_start_works ? base::ok() : base::fail("could not start");
    };
    exit.install = [this](const framework::UpdateRelease&, const std::string& bytes) {
      component_installs.push_back(bytes);
      // Returns an error instead of ending the process, so the test can go on. That is why a
      // "network" failure is recorded wherever this route is taken.
      return framework::UpdaterError{framework::UpdaterErrorKind::network, "no"};
    };
  }

  // Writes the bytes to disk and takes the digest from the same bytes, so the staged file passes
  // its check unless a test alters it afterwards. With `applying` left empty, apply takes the quit
  // route; passing a tap sets up an update that was already claimed.
  void stage(const std::string& version, const std::string& bytes, std::optional<ApplyVia> applying = {}) {
    auto path = folder / "updates" / updater::installer_file_name(version);
    std::filesystem::create_directories(path.parent_path());
    testing_support::write_text(path, bytes);
    // The guard is released when stage returns, before the test calls apply on the same state.
    auto state = updates.state.lock();
    framework::UpdateRelease release;
    release.version = version;
    state->ready = updater::ReadyUpdate{version, path, updater::sha256_digest(bytes), release};
    state->applying = applying;
  }

  // Comparing the whole list checks the order and also that no further record was made.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& record : records) out.push_back(record["kind"]);
    return out;
  }
  void apply() { updater::apply_staged_update(updates, exit); }
};

// These bytes don't begin with "MZ", so they start directly only under the posix rule. Tests that
// expect a direct start with them leave the platform at its default.
const std::string kScript = "#!/bin/sh\nexit 0\n";

TEST(InstallAtExitTest, AQuitStartsTheStagedInstallerDirectlyAfterItsRecordsAndMarker) {
  ExitFixture fixture;
  fixture.stage("0.2.0", kScript);
  fixture.apply();
  EXPECT_EQ(fixture.kinds(), (std::vector<std::string>{"shutdown.intent", "update.applied_on"}));
  EXPECT_EQ(fixture.records[0]["reason"], "update");
  EXPECT_EQ(fixture.records[0]["to_version"], "0.2.0");
  EXPECT_EQ(fixture.records[1]["via"], "quit");
  EXPECT_EQ(fixture.records[1]["version"], "0.2.0");
  EXPECT_EQ(fixture.markers, (std::vector<std::string>{"0.2.0/quit"}));
  ASSERT_EQ(fixture.direct_starts.size(), 1u);
  // The installer is started from a new folder under the temp folder, not from the stash, and
  // keeps the name derived from its version.
  auto expected = fixture.exit.temp_folder / "orvantide-update-4242-123456789" / "Orvantide-0.2.0-setup.exe";
  EXPECT_EQ(fixture.direct_starts[0].first, expected);
  EXPECT_EQ(fixture.direct_starts[0].second, (std::vector<std::string>{"/P", "/UPDATE"}));
  EXPECT_EQ(testing_support::read_text(expected), kScript);
  EXPECT_TRUE(fixture.component_installs.empty());
  // Nothing was claimed when the update was staged, so apply itself set this route, and it stays
  // set after the start.
  EXPECT_EQ(*fixture.updates.state.lock()->applying, ApplyVia::quit);
}

TEST(InstallAtExitTest, TheRealDirectStartRunsTheStandInInstallerWithItsArguments) {
  ExitFixture fixture;
  fixture.exit.start_installer = [](const std::filesystem::path& file, const std::vector<std::string>& arguments) {
    return framework::start_installer(file, arguments);
  };
  fixture.stage("0.2.0", testing_support::read_text(testing_peers::stand_in_installer()));
  fixture.apply();
  auto args = fixture.exit.temp_folder / "orvantide-update-4242-123456789" / "Orvantide-0.2.0-setup.exe.args";
  // The installer is a process of its own, so its file may appear only after apply has returned.
  ASSERT_TRUE(port::headless::wait_for([&] { return std::filesystem::exists(args); }));
  EXPECT_EQ(testing_support::read_text(args), "/P\n/UPDATE\n");
  EXPECT_TRUE(fixture.component_installs.empty());
}

TEST(InstallAtExitTest, AChangedOrMissingStagedFileIsNotInstalled) {
  // Other bytes no longer match the digest and give "stash_changed"; a removed file can't be read
  // and gives "stash_io".
  for (std::string code : {"stash_changed", "stash_io"}) {
    ExitFixture fixture;
    fixture.stage("0.2.0", kScript);
    // `auto` copies the path, which matters because the temporary guard is released at the end of
    // this statement.
    auto path = fixture.updates.state.lock()->ready->staged_path;
    if (code == "stash_changed") testing_support::write_text(path, "#!/bin/sh\nrm -rf ~\n");
    else std::filesystem::remove(path);
    fixture.apply();
    // The failure is the only record, so the check comes before the shutdown intent and the
    // marker. Otherwise the next launch would judge a marker for an install that never began.
    EXPECT_EQ(fixture.kinds(), (std::vector<std::string>{"update.install_failed"})) << code;
    EXPECT_EQ(fixture.records[0]["code"], code);
    EXPECT_EQ(fixture.records[0]["version"], "0.2.0");
    EXPECT_TRUE(fixture.markers.empty());
    EXPECT_TRUE(fixture.direct_starts.empty());
    EXPECT_TRUE(fixture.component_installs.empty());
  }
}

TEST(InstallAtExitTest, AQuitWhileTheSessionEndsIsDeferredButATapIsNot) {
  ExitFixture quit;
  quit.ending = true;
  quit.stage("0.2.0", kScript);
  quit.apply();
  EXPECT_EQ(quit.kinds(), (std::vector<std::string>{"update.deferred"}));
  EXPECT_EQ(quit.records[0]["reason"], "session_end");
  EXPECT_EQ(quit.records[0]["version"], "0.2.0");
  EXPECT_TRUE(quit.markers.empty());
  EXPECT_TRUE(quit.direct_starts.empty());
  EXPECT_TRUE(quit.component_installs.empty());
  // A deferral leaves the staged file on disk.
  EXPECT_TRUE(std::filesystem::exists(quit.updates.state.lock()->ready->staged_path));

  ExitFixture tap;
  tap.ending = true;
  // Staging with the tap already claimed is what tells this run from the one above; the session is
  // ending in both.
  tap.stage("0.2.0", kScript, ApplyVia::tap);
  tap.apply();
  EXPECT_EQ(tap.kinds(), (std::vector<std::string>{"shutdown.intent", "update.applied_on", "update.install_failed"}));
  EXPECT_EQ(tap.records[1]["via"], "tap");
  EXPECT_EQ(tap.records[2]["code"], "network");
  EXPECT_EQ(tap.markers, (std::vector<std::string>{"0.2.0/tap"}));
  // A tap always goes through the framework's install, which ends the process.
  EXPECT_TRUE(tap.direct_starts.empty());
  EXPECT_EQ(tap.component_installs, (std::vector<std::string>{kScript}));
}

// Each case stops the direct start at another point, and direct_tries tells how far it came: 1
// when the start itself fails, 0 when the folder or the header rules it out before start_installer
// is called. In each case the framework's install must get the same bytes.
TEST(InstallAtExitTest, TheFrameworksInstallTakesOverWhenTheDirectStartCantRun) {
  struct Case {
    std::string name;
    std::function<void(ExitFixture&)> script;
    std::string bytes;
    std::size_t direct_tries;
  };
  for (const auto& c : std::vector<Case>{
           {"start fails", [](ExitFixture& f) { f.direct_start_works = false; }, kScript, 1},
           {"folder exists",
            [](ExitFixture& f) {
              // This is the very name the direct start derives from the fixture's process id and
              // clock. A folder that is already there isn't reused.
              std::filesystem::create_directories(f.exit.temp_folder / "orvantide-update-4242-123456789");
            },
            kScript, 0},
           {"no temp folder", [](ExitFixture& f) { f.exit.temp_folder = f.folder / "absent"; }, kScript, 0},
           {"windows, not an exe", [](ExitFixture& f) { f.exit.platform = updater::InstallerPlatform::windows; },
            "\xd0\xcf\x11\xe0 msi", 0},
       }) {
    ExitFixture fixture;
    c.script(fixture);
    fixture.stage("0.2.0", c.bytes);
    fixture.apply();
    EXPECT_EQ(fixture.direct_starts.size(), c.direct_tries) << c.name;
    EXPECT_EQ(fixture.component_installs, (std::vector<std::string>{c.bytes})) << c.name;
    EXPECT_EQ(fixture.kinds(), (std::vector<std::string>{"shutdown.intent", "update.applied_on", "update.install_failed"}))
        << c.name;
    EXPECT_EQ(fixture.records[2]["code"], "network") << c.name;
    // The marker written before the install stays.
    EXPECT_EQ(fixture.markers.size(), 1u) << c.name;
  }
}

// With nothing ready, apply returns without claiming a route. A version with a space is replaced
// by "unknown" in the records, while the marker keeps its raw text and the file name just drops
// the space.
TEST(InstallAtExitTest, NothingReadyNothingRecordedAndAnUnsafeVersionIsRecordedAsUnknown) {
  ExitFixture nothing;
  nothing.apply();
  EXPECT_TRUE(nothing.records.empty());
  EXPECT_FALSE(nothing.updates.state.lock()->applying);

  ExitFixture odd;
  odd.stage("0.2.0 beta", kScript);
  odd.apply();
  EXPECT_EQ(odd.records[0]["to_version"], "unknown");
  EXPECT_EQ(odd.records[1]["version"], "unknown");
  EXPECT_EQ(odd.markers, (std::vector<std::string>{"0.2.0 beta/quit"}));
  EXPECT_EQ(odd.direct_starts.at(0).first.filename(), "Orvantide-0.2.0beta-setup.exe");
}

// Windows needs the first two bytes to be "MZ" in capitals, and those two are enough. Posix takes
// any bytes except none at all.
TEST(InstallerHeaderTest, OnlyWindowsAsksForTheExecutableHeader) {
  struct Case {
    std::string bytes;
    bool windows;
    bool posix;
  };
  // The first case gives its length because a plain literal would end at the zero byte. The ELF
  // literal is split because "E" is a hex digit and would be drawn into the escape before it.
  for (const auto& c : std::vector<Case>{
           {std::string("MZ\x90\x00", 4), true, true},
           {"MZ", true, true},
           {"M", false, true},
           {"\x7f" "ELF", false, true},
           {"mz", false, true},
           {"", false, false},
       }) {
    EXPECT_EQ(updater::has_windows_executable_header(c.bytes), c.windows);
    EXPECT_EQ(updater::starts_directly(c.bytes, updater::InstallerPlatform::windows), c.windows);
    EXPECT_EQ(updater::starts_directly(c.bytes, updater::InstallerPlatform::posix), c.posix);
  }
}

// The number is the remainder after whole seconds, without zero padding: 1'766'000'000'000'000'042
// gives 42, and 999'999'999 is under a second and stays whole. A negative clock gives 0, so no
// minus sign gets into the name.
TEST(InstallerHeaderTest, TheDirectStartFolderNameCarriesThePidAndTheSubSecondNanoseconds) {
  EXPECT_EQ(updater::direct_start_folder_name(17, 1'766'000'000'000'000'042), "orvantide-update-17-42");
  EXPECT_EQ(updater::direct_start_folder_name(17, 999'999'999), "orvantide-update-17-999999999");
  EXPECT_EQ(updater::direct_start_folder_name(17, -5), "orvantide-update-17-0");
}

}  // namespace
