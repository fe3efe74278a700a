// The update cycle against the stand-in update service: no update, an update staged,
// refusals (signature, transport, size), failures of the network and the back-off of a
// version that failed, with the records and the snapshots of each path.
#include <gtest/gtest.h>

#include <mutex>

#include "base/files.h"
#include "peers/update_stand_in.h"
#include "support/temp_dir.h"
#include "updater/cycle.h"
#include "updater/stash.h"

namespace {

using testing_peers::UpdateServiceStandIn;

// 26 bytes long, which the size cases below rely on: 4 and 8 are too few, 400 too many.
const std::string kInstaller = "#!/bin/sh\necho installing\n";

// Wires one update cycle to a local service, a signing key, a temporary folder and a clock moved
// by hand. The hooks in settings capture this, so the fixture has to stay where it was built; the
// mutex member already rules out copying and moving.
struct CycleFixture {
  UpdateServiceStandIn service;
  testing_peers::SigningKey key;
  testing_support::TempDir folder;
  base::ManualClock clock;
  updater::Updates updates;
  updater::UpdateCycleSettings settings;
  std::mutex mutex;
  std::vector<base::Json> records;    // {kind, ...fields}
  std::vector<std::string> phases;    // of each snapshot published

  CycleFixture() {
    settings.endpoints = {service.endpoint()};
    settings.pubkey = key.public_key_b64();
    settings.current_version = "0.1.54";
    // The service speaks plain http on this machine. Without this flag the cycle ends with
    // insecure_transport, as one case below shows.
    settings.allow_loopback_http = true;
    // Neither the stash nor the marker's folder is created here, so a test that finds them knows
    // the cycle made them.
    settings.stash = folder / "updates";
    settings.marker = folder / "roaming" / "update-ready.json";
    // The back-off reads this clock, so tests pass a wait by advancing it rather than by sleeping.
    settings.clock = clock.clock();
    settings.timings.check_timeout = std::chrono::milliseconds(5000);
    settings.timings.download_timeout = std::chrono::milliseconds(5000);
    settings.publish = [this](const base::OrderedJson& snapshot) {
      // The lock covers writes from the two hooks. Tests read phases and records without it, and
      // so only after run has returned.
      std::lock_guard lock(mutex);
      phases.push_back(snapshot["phase"].get<std::string>());
    };
    settings.record = [this](std::string_view kind, base::Json fields) {
      std::lock_guard lock(mutex);
      // The kind is stored among the fields, so one list keeps the records of all kinds in the
      // order they were made.
      fields["kind"] = std::string(kind);
      records.push_back(std::move(fields));
    };
  }

  // Offers `version` with the installer, signed unless `signature` is given.
  void offer(const std::string& version, const std::string& bytes = kInstaller,
             std::optional<std::string> signature = std::nullopt, const base::Json& installer_rule = base::Json::object(),
             base::Json record_extra = base::Json::object()) {
    std::string url = service.serve_installer(bytes, installer_rule);
    // The default signature covers exactly the bytes served. An empty string counts as given and
    // is sent as it is, which is how the unsigned case is made.
    base::Json record{{"version", version}, {"url", url}, {"signature", signature.value_or(key.sign_b64(bytes))},
                      {"notes", "Notes of " + version}};
    // Merged last, so a test can add a field such as size or replace one set above.
    record.update(record_extra);
    service.serve_release(record);
  }

  void run(const std::string& token = "t0ken") {
    // A cycle must be claimed before it is run, and the run gives the claim up at its end, so run
    // can be called again and again. A failed assertion leaves only this helper, not the test that
    // called it.
    ASSERT_TRUE(updater::claim_update_cycle(updates, settings));
    updater::run_update_cycle(updates, settings, token);
  }

  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& record : records) out.push_back(record["kind"]);
    return out;
  }
  // Locks the state for the length of the call, so tests take their snapshot before they hold the
  // lock themselves.
  base::OrderedJson snapshot() { return updater::update_snapshot(*updates.state.lock()); }
  std::size_t downloads() {
    std::size_t count = 0;
    // Adds 0 or 1 for each request. An attempt counts even when the service answers it with an
    // error.
    for (const auto& request : service.requests()) count += request["path"] == "/files/installer";
    return count;
  }
  bool stash_is_empty() {
    std::error_code error;
    // A stash that was never created counts as empty, since a refused update may end before the
    // folder is needed.
    return !std::filesystem::exists(*settings.stash) || std::filesystem::is_empty(*settings.stash, error);
  }
};

TEST(UpdateCycleTest, NoNewerVersionEndsIdleWithoutDownloading) {
  // The same version, an older one, and the same version with a leading v: none of them is newer
  // than 0.1.54.
  for (std::string offered : {"0.1.54", "0.1.53", "v0.1.54"}) {
    CycleFixture fixture;
    fixture.offer(offered);
    fixture.run();
    EXPECT_EQ(fixture.kinds(), (std::vector<std::string>{"update.checked"})) << offered;
    EXPECT_EQ(fixture.records[0]["result"], "none");
    EXPECT_EQ(fixture.phases, (std::vector<std::string>{"checking", "idle"}));
    EXPECT_EQ(fixture.downloads(), 0u);
    // Compared as text, so the order of the keys and the explicit nulls are part of what is
    // checked.
    EXPECT_EQ(base::to_compact(fixture.snapshot()), R"({"phase":"idle","version":null,"notes":null,"error":null})");
  }
  CycleFixture no_content;
  // A 204 answer carries no release at all and ends the cycle idle too, not failed.
  no_content.service.set_route(UpdateServiceStandIn::release_path(), {{"status", 204}});
  no_content.run();
  EXPECT_EQ(no_content.phases, (std::vector<std::string>{"checking", "idle"}));
}

TEST(UpdateCycleTest, ANewerSignedInstallerIsStashedWithItsDigestAndTheMarker) {
  CycleFixture fixture;
  // The installer is served only to a request with this bearer token, and the announced size
  // matches the real one, so both checks are passed rather than skipped.
  fixture.offer("0.2.0", kInstaller, std::nullopt, {{"bearer", "t0ken"}}, {{"size", kInstaller.size()}});
  fixture.run("t0ken");

  EXPECT_EQ(fixture.kinds(), (std::vector<std::string>{"update.checked", "update.staged"}));
  EXPECT_EQ(fixture.records[0]["result"], "available");
  EXPECT_EQ(fixture.records[1]["version"], "0.2.0");
  EXPECT_EQ(fixture.phases, (std::vector<std::string>{"checking", "downloading", "ready"}));
  EXPECT_EQ(base::to_compact(fixture.snapshot()),
            R"({"phase":"ready","version":"0.2.0","notes":"Notes of 0.2.0","error":null})");

  // Held to the end of the test, so nothing below may call snapshot or run.
  auto state = fixture.updates.state.lock();
  ASSERT_TRUE(state->ready);
  EXPECT_EQ(state->ready->staged_path, *fixture.settings.stash / "Orvantide-0.2.0-setup.exe");
  EXPECT_EQ(testing_support::read_text(state->ready->staged_path), kInstaller);
  EXPECT_EQ(state->ready->digest, updater::sha256_digest(kInstaller));
  EXPECT_EQ(state->ready->release.version, "0.2.0");
  EXPECT_FALSE(state->cycle_running);
  // Only the installer, nothing half-written, is left in the stash.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*fixture.settings.stash), {}), 1);
  EXPECT_EQ(testing_support::read_text(*fixture.settings.marker), R"({"version":"0.2.0","via":null})");

  auto requests = fixture.service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], UpdateServiceStandIn::release_path());
  // The token goes with the installer request only; the release is asked for without it.
  EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer t0ken");
}

TEST(UpdateCycleTest, ADownloadThatIsNotTheMakersIsRefusedAndNeverStashed) {
  testing_peers::SigningKey stranger;
  struct Case {
    std::string name;
    std::function<std::string(const CycleFixture&)> signature;
  };
  // The right bytes under a wrong key, the right key over wrong bytes, and no signature. In each
  // case the release itself reads well, so the cycle gets as far as downloading before it refuses.
  for (const auto& c : std::vector<Case>{
           {"other key", [&](const CycleFixture&) { return stranger.sign_b64(kInstaller); }},
           {"other bytes", [](const CycleFixture& f) { return f.key.sign_b64("something else"); }},
           {"unsigned", [](const CycleFixture&) { return std::string(); }},
       }) {
    CycleFixture fixture;
    fixture.offer("0.2.0", kInstaller, c.signature(fixture));
    fixture.run();
    EXPECT_EQ(fixture.kinds(), (std::vector<std::string>{"update.checked", "update.failed"})) << c.name;
    EXPECT_EQ(fixture.records[1]["code"], "authentication_failed") << c.name;
    EXPECT_EQ(fixture.records[1]["version"], "0.2.0");
    EXPECT_EQ(fixture.phases, (std::vector<std::string>{"checking", "downloading", "failed"}));
    // The failed snapshot keeps the version and notes of the refused release next to the error
    // code.
    EXPECT_EQ(base::to_compact(fixture.snapshot()),
              R"({"phase":"failed","version":"0.2.0","notes":"Notes of 0.2.0","error":"authentication_failed"})");
    EXPECT_TRUE(fixture.stash_is_empty()) << c.name;
    // The marker announces an update that is ready, so a refused one must not leave it behind.
    EXPECT_FALSE(std::filesystem::exists(*fixture.settings.marker));
    EXPECT_FALSE(fixture.updates.state.lock()->ready);
  }
}

TEST(UpdateCycleTest, FailuresOfTheServiceAndTheTransportEndFailedWithTheirCode) {
  struct Case {
    std::string name;
    std::function<void(CycleFixture&)> script;
    std::string code;
    bool offered;  // the release was read, so its version is held back
  };
  // Each script changes the service or the settings before the run. The first does nothing, so the
  // service has no release to give. The cases with offered set to false fail before a release has
  // been read; the others fail at the installer, when the version is already known.
  for (const auto& c : std::vector<Case>{
           {"no release", [](CycleFixture&) {}, "release_not_found", false},
           {"release 500",
            [](CycleFixture& f) { f.service.set_route(UpdateServiceStandIn::release_path(), {{"status", 500}}); },
            "network", false},
           {"release not json",
            [](CycleFixture& f) { f.service.set_route(UpdateServiceStandIn::release_path(), {{"body", "<html>"}}); },
            "serialization", false},
           {"slow release",
            [](CycleFixture& f) {
              // The answer comes after 3000 ms against a limit of 200 ms, so the timeout strikes
              // long before the reply.
              f.settings.timings.check_timeout = std::chrono::milliseconds(200);
              f.service.set_route(UpdateServiceStandIn::release_path(), {{"delay_ms", 3000}});
            },
            "network", false},
           {"service down",
            [](CycleFixture& f) { f.settings.endpoints = {"http://127.0.0.1:1/latest.json"}; }, "network", false},
           {"no endpoint", [](CycleFixture& f) { f.settings.endpoints.clear(); }, "empty_endpoints", false},
           {"plain http endpoint",
            [](CycleFixture& f) { f.settings.allow_loopback_http = false; }, "insecure_transport", false},
           {"installer 500", [](CycleFixture& f) { f.offer("0.2.0", kInstaller, std::nullopt, {{"status", 500}}); },
            "network", true},
           {"installer truncated",
            [](CycleFixture& f) { f.offer("0.2.0", kInstaller, std::nullopt, {{"truncate", 5}}); }, "network", true},
           {"installer slow",
            [](CycleFixture& f) {
              // The same margin as for the slow release, but on the download's own timeout: the
              // check still has its 5000 ms and succeeds.
              f.settings.timings.download_timeout = std::chrono::milliseconds(200);
              f.offer("0.2.0", kInstaller, std::nullopt, {{"delay_ms", 3000}});
            },
            "network", true},
           {"installer without the token",
            [](CycleFixture& f) { f.offer("0.2.0", kInstaller, std::nullopt, {{"bearer", "another"}}); }, "network",
            true},
           {"installer longer than announced",
            [](CycleFixture& f) { f.offer("0.2.0", kInstaller, std::nullopt, {}, {{"size", 4}}); }, "invalid_format",
            true},
           {"installer shorter than announced",
            [](CycleFixture& f) { f.offer("0.2.0", kInstaller, std::nullopt, {}, {{"size", 400}}); },
            "invalid_format", true},
           {"installer over the cap",
            [](CycleFixture& f) {
              // The release announces no size here, so only the cap of 8 can stop the 26 bytes.
              f.settings.max_installer_bytes = 8;
              f.offer("0.2.0");
            },
            "invalid_format", true},
           {"installer elsewhere over http",
            [](CycleFixture& f) {
              // The signature is right, so the address alone causes the refusal: the allowance for
              // plain http covers loopback, not other hosts.
              f.service.serve_release({{"version", "0.2.0"},
                                       {"url", "http://downloads.example/i"},
                                       {"signature", f.key.sign_b64(kInstaller)}});
            },
            "insecure_transport", true},
       }) {
    // A new fixture for each case, so that no back-off or stashed file carries over from the one
    // before.
    CycleFixture fixture;
    c.script(fixture);
    fixture.run();
    // Guards the calls to back() below, which need at least one record.
    ASSERT_FALSE(fixture.records.empty()) << c.name;
    EXPECT_EQ(fixture.records.back()["kind"], "update.failed") << c.name;
    EXPECT_EQ(fixture.records.back()["code"], c.code) << c.name;
    EXPECT_EQ(fixture.phases.back(), "failed") << c.name;
    // The snapshot and the record must carry the same code. It is read before the state is locked
    // below.
    EXPECT_EQ(fixture.snapshot()["error"], c.code) << c.name;
    EXPECT_TRUE(fixture.stash_is_empty()) << c.name;
    auto state = fixture.updates.state.lock();
    EXPECT_FALSE(state->cycle_running) << c.name;
    // Only a version that was read can be held back. After a failed check there is none, and the
    // next cycle may ask again at once.
    EXPECT_EQ(state->failed.has_value(), c.offered) << c.name;
  }
}

TEST(UpdateCycleTest, AFailedVersionIsHeldBackThenTriedAgainAfterItsWait) {
  CycleFixture fixture;
  fixture.settings.timings.first_backoff = std::chrono::seconds(60);
  fixture.offer("0.2.0", kInstaller, std::nullopt, {{"status", 500}});
  fixture.run();
  EXPECT_EQ(fixture.downloads(), 1u);
  EXPECT_EQ(fixture.updates.state.lock()->failed->count, 1u);

  // Within the wait: the record is read, the installer is not fetched again.
  fixture.offer("0.2.0");
  fixture.clock.advance(std::chrono::seconds(59));
  fixture.run();
  EXPECT_EQ(fixture.downloads(), 1u);
  EXPECT_EQ(fixture.records.back()["kind"], "update.skipped");
  EXPECT_EQ(fixture.records.back()["reason"], "backoff");
  // A skipped cycle still shows the earlier failure, error code included, rather than going back
  // to idle.
  EXPECT_EQ(base::to_compact(fixture.snapshot()),
            R"({"phase":"failed","version":"0.2.0","notes":"Notes of 0.2.0","error":"network"})");

  // After the wait the same version is fetched, and once staged it is forgotten.
  fixture.clock.advance(std::chrono::seconds(2));
  fixture.run();
  EXPECT_EQ(fixture.downloads(), 2u);
  EXPECT_EQ(fixture.records.back()["kind"], "update.staged");
  auto state = fixture.updates.state.lock();
  EXPECT_TRUE(state->ready);
  // Success clears the failure count, so a later failure would begin again at the first wait.
  EXPECT_FALSE(state->failed);
}

TEST(UpdateCycleTest, TheWaitDoublesForEachFailureUpToTheLongest) {
  updater::CycleTimings timings;
  timings.first_backoff = std::chrono::seconds(60);
  timings.longest_backoff = std::chrono::seconds(300);
  std::vector<long> waits;
  // The fourth wait would be 480 seconds and is held at 300. A count of 40 shows that doubling
  // many times over neither overflows nor passes the longest wait.
  for (std::uint32_t count : {1u, 2u, 3u, 4u, 40u}) waits.push_back(updater::backoff_after(count, timings).count());
  EXPECT_EQ(waits, (std::vector<long>{60, 120, 240, 300, 300}));

  CycleFixture fixture;
  fixture.offer("0.2.0", kInstaller, std::nullopt, {{"status", 500}});
  fixture.run();
  // This fixture keeps the default timings. 61 seconds is enough to be past the first wait, and
  // the installer still answers 500, so the second run fails as well.
  fixture.clock.advance(std::chrono::seconds(61));
  fixture.run();
  auto state = fixture.updates.state.lock();
  EXPECT_EQ(state->failed->count, 2u);
  // The clock hasn't moved since the second failure, so the retry time is exactly the doubled wait
  // of 120 seconds from now, at 10,000,000 clock units a second.
  EXPECT_EQ(state->failed->retry_at, fixture.clock.wall_time.load() + 120ull * 10'000'000);
}

TEST(UpdateCycleTest, OneCycleAtATimeAndAClaimedInstallKeepsItsUpdate) {
  CycleFixture fixture;
  ASSERT_TRUE(updater::claim_update_cycle(fixture.updates, fixture.settings));
  EXPECT_FALSE(updater::claim_update_cycle(fixture.updates, fixture.settings));
  // No run follows the claim above, so the flag is cleared by hand; otherwise the claim inside run
  // would be refused.
  fixture.updates.state.lock()->cycle_running = false;

  fixture.offer("0.2.0");
  fixture.run();
  // Claims the staged update for installing and answers its version. From here on a cycle must not
  // replace it.
  ASSERT_EQ(updater::begin_apply(*fixture.updates.state.lock(), updater::ApplyVia::tap), "0.2.0");
  fixture.offer("0.3.0");
  // The claim for the cycle still succeeds, because installing and checking are tracked apart. It
  // is the cycle itself that sees the install under way and leaves 0.2.0 in place of the newer
  // 0.3.0.
  fixture.run();
  EXPECT_EQ(fixture.records.back()["kind"], "update.skipped");
  EXPECT_EQ(fixture.records.back()["reason"], "applying");
  EXPECT_EQ(fixture.updates.state.lock()->ready->version, "0.2.0");
  EXPECT_EQ(fixture.snapshot()["phase"], "ready");
}

TEST(UpdateCycleTest, ATokenAHeaderCantCarryIsRefused) {
  // The token is sent in a header line: CR and LF would end that line and start another, and a
  // space or a byte outside ASCII doesn't belong in a bearer token. An empty token is accepted.
  for (std::string token : {"abc\r\nX-Evil: 1", "a b", "caf\xc3\xa9"}) EXPECT_FALSE(updater::check_update_token(token));
  for (std::string token : {"", "eyJhbGciOi.x-y_z~+/="}) EXPECT_TRUE(updater::check_update_token(token));
}

}  // namespace
