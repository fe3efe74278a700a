// The updater's small helpers: claiming a staged update, the installer's file name, the
// error codes, and where the stash and the marker live.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "support/temp_dir.h"
#include "updater/errors.h"
#include "updater/stash.h"
#include "updater/state.h"

namespace {

using updater::ApplyVia;

// Fills in only what a claim needs. The path doesn't have to exist, since begin_apply works on the
// state alone and opens no file.
updater::ReadyUpdate ready(std::string version) {
  updater::ReadyUpdate update;
  update.version = std::move(version);
  update.staged_path = "/stash/x";
  return update;
}

// A claim returns the version and sets the route in one step. A second claim returns nothing and
// leaves the first route in place: a quit after a tap keeps "tap". With nothing ready the route
// stays empty, so an update that becomes ready later can still be claimed.
TEST(BeginApplyTest, ClaimsOnlyAReadyUpdateThatNobodyIsApplying) {
  struct Case {
    bool has_ready;
    std::optional<ApplyVia> applying;
    std::optional<std::string> claimed;
    std::optional<ApplyVia> applying_after;
  };
  for (const auto& c : std::vector<Case>{
           {true, std::nullopt, "0.2.0", ApplyVia::quit},
           {true, ApplyVia::tap, std::nullopt, ApplyVia::tap},
           {false, std::nullopt, std::nullopt, std::nullopt},
       }) {
    updater::UpdateState state;
    if (c.has_ready) state.ready = ready("0.2.0");
    state.applying = c.applying;
    EXPECT_EQ(updater::begin_apply(state, ApplyVia::quit), c.claimed);
    EXPECT_EQ(state.applying, c.applying_after);
  }
  // A new state is idle with nothing ready, failed or claimed, so applying it has nothing to do.
  updater::Updates fresh;
  auto guard = fresh.state.lock();
  EXPECT_FALSE(guard->ready);
  EXPECT_FALSE(guard->failed);
  EXPECT_EQ(guard->phase, updater::UpdatePhase::idle);
  EXPECT_FALSE(guard->error_code);
  EXPECT_FALSE(guard->applying);
}

// Characters outside the safe set are dropped, not replaced: "1.0/../../x y" loses its slashes and
// its space and becomes "1.0....xy". With no separator left, the name can't lead out of the folder
// it is joined to.
TEST(InstallerFileNameTest, KeepsTheSafeCharactersOfTheVersion) {
  struct Case {
    std::string version;
    std::string name;
  };
  // What remains is cut to 40 characters, as the 50 nines show, and an empty version leaves two
  // hyphens in a row. The last literal is split so that the "1" isn't drawn into the hex escape.
  for (const auto& c : std::vector<Case>{
           {"0.2.0", "Orvantide-0.2.0-setup.exe"},
           {"v1.0.0-beta+7", "Orvantide-v1.0.0-beta+7-setup.exe"},
           {"1.0/../../x y", "Orvantide-1.0....xy-setup.exe"},
           {"", "Orvantide--setup.exe"},
           {std::string(50, '9'), "Orvantide-" + std::string(40, '9') + "-setup.exe"},
           {"\xc3\xa9" "1", "Orvantide-1-setup.exe"},
       }) {
    EXPECT_EQ(updater::installer_file_name(c.version), c.name) << c.version;
  }
}

// The io kind has no code of its own and shares "other". The codes are compared as exact text, so
// renaming one shows up here.
TEST(UpdateErrorCodeTest, EveryKindHasItsCode) {
  using Kind = framework::UpdaterErrorKind;
  struct Case {
    Kind kind;
    std::string code;
  };
  for (const auto& c : std::vector<Case>{{Kind::empty_endpoints, "empty_endpoints"}, {Kind::semver, "semver"},
                                         {Kind::serialization, "serialization"}, {Kind::release_not_found, "release_not_found"},
                                         {Kind::unsupported_platform, "unsupported_platform"}, {Kind::url_parse, "url_parse"},
                                         {Kind::target_not_found, "target_not_found"}, {Kind::network, "network"},
                                         {Kind::extract, "extract"}, {Kind::authentication_failed, "authentication_failed"},
                                         {Kind::invalid_format, "invalid_format"}, {Kind::insecure_transport, "insecure_transport"},
                                         {Kind::io, "other"}, {Kind::other, "other"}}) {
    EXPECT_EQ(updater::update_error_code({c.kind, "text"}), c.code);
  }
}

TEST(StashTest, TheDigestIsTheSha256OfTheBytes) {
  auto digest = updater::sha256_digest("abc");
  // The digest is raw bytes, so the view is given its size; a digest may contain a zero byte,
  // which would end a plain C string.
  EXPECT_EQ(base::hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The stash follows the data folder and the marker the config folder. The XDG variables win over
// HOME; without them the usual folders under HOME are used. With none of them set there is no path
// at all, rather than a relative one.
TEST(StashTest, TheStashAndTheMarkerLiveInTheProgramsFolders) {
  const std::string id = "com.example.test.desktop";
  // Fixed values keep the environment of the machine running the tests out of the result.
  auto both = base::fixed_env({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/config"}});
  EXPECT_EQ(updater::updates_dir(id, both), std::filesystem::path("/data/com.example.test.desktop/updates"));
  EXPECT_EQ(updater::update_marker_path(id, both), std::filesystem::path("/config/com.example.test.desktop/update-ready.json"));
  auto home_only = base::fixed_env({{"HOME", "/home/u"}});
  EXPECT_EQ(updater::updates_dir(id, home_only), std::filesystem::path("/home/u/.local/share/com.example.test.desktop/updates"));
  EXPECT_EQ(updater::update_marker_path(id, home_only),
            std::filesystem::path("/home/u/.config/com.example.test.desktop/update-ready.json"));
  auto none = base::fixed_env({});
  EXPECT_FALSE(updater::updates_dir(id, none));
  EXPECT_FALSE(updater::update_marker_path(id, none));
}

TEST(StashTest, TheMarkerIsWrittenWithItsFolderAndReadsBack) {
  testing_support::TempDir dir;
  // Neither "roaming" nor "app" exists yet, so the write has to create both.
  auto path = dir / "roaming" / "app" / "update-ready.json";
  ASSERT_TRUE(updater::write_update_marker_at(path, {"0.2.0", std::nullopt}));
  // The exact text is compared, so the order of the keys counts, and a missing route is written as
  // null rather than left out.
  EXPECT_EQ(testing_support::read_text(path), R"({"version":"0.2.0","via":null})");
  // Writes over the marker from above, which must be replaced as a whole. The version is stored
  // raw, space included.
  ASSERT_TRUE(updater::write_update_marker_at(path, {"v0.3 beta", ApplyVia::quit}));
  EXPECT_EQ(testing_support::read_text(path), R"({"version":"v0.3 beta","via":"quit"})");
  // A write that succeeded leaves no temporary file beside the marker.
  EXPECT_FALSE(std::filesystem::exists(dir / "roaming" / "app" / "update-ready.json.tmp"));
  // A folder that can't be made is an error, not a crash.
  testing_support::write_text(dir / "blocker", "file");
  // "blocker" is a regular file, so it can't serve as the marker's parent folder.
  EXPECT_FALSE(updater::write_update_marker_at(dir / "blocker" / "update-ready.json", {"1", std::nullopt}).ok());
}

}  // namespace
