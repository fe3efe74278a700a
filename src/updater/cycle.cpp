/*
 * Looks for a newer release and leaves its installer ready for the exit. start_update_check claims
 * the one cycle allowed at a time through cycle_running and hands run_update_cycle to the blocking
 * pool, which asks the endpoints, compares versions, may skip the offer, then downloads, verifies
 * and stashes it and stores a ReadyUpdate. Each path after the claim has to clear cycle_running,
 * or no later check could start. Network and disk work run without the lock, so the state is
 * looked at afresh before it is changed.
 */
#include "updater/cycle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"
#include "diagnostics/guards.h"
#include "diagnostics/writer.h"
#include "framework/events.h"
#include "framework/pools.h"
#include "framework/state.h"
#include "framework/updater.h"
#include "http/client.h"
#include "updater/errors.h"
#include "updater/signature.h"
#include "updater/stash.h"

namespace updater {
namespace {

using framework::UpdaterError;
using framework::UpdaterErrorKind;

constexpr const char* kStateEvent = "update://state";
constexpr const char* kMainWindow = "main";

#ifdef OV_UPDATE_ALLOW_LOOPBACK_HTTP
constexpr bool kAllowLoopbackHttp = true;
#else
constexpr bool kAllowLoopbackHttp = false;
#endif

// The version is text from the endpoint, so anything but a plain token is journalled as "unknown";
// the state keeps it as received.
std::string recorded_version(std::string_view version) {
  return diagnostics::is_safe_token(version) ? std::string(version) : std::string("unknown");
}

void record(const UpdateCycleSettings& settings, std::string_view kind, base::Json fields) {
  if (settings.record) settings.record(kind, std::move(fields));
}

// Callers hold the state's lock here, so snapshots leave in the order of the changes; a slow
// callback therefore holds up everyone who wants the state.
void publish(const UpdateCycleSettings& settings, const UpdateState& state) {
  if (settings.publish) settings.publish(update_snapshot(state));
}

UpdaterError error_of(UpdaterErrorKind kind, std::string text) { return UpdaterError{kind, std::move(text)}; }

// What the endpoint said: a release, or that there is none for this platform.
struct Checked {
  // Empty means the endpoint answered and has nothing to offer, which is not an error.
  std::optional<ReleaseRecord> release;
};

// Anything but a 204 or a readable record with status 200 comes back as an error, which makes
// check_endpoints go on to the next address. The request carries no token.
std::variant<Checked, UpdaterError> ask_endpoint(const std::string& url, const UpdateCycleSettings& settings) {
  if (auto refused = check_transport(url, settings.allow_loopback_http)) return *refused;
  http::Request request;
  request.url = url;
  request.headers = {{"Accept", "application/json"}};
  request.timeout = settings.timings.check_timeout;
  request.body_limit = kMaxReleaseRecordBytes;
  auto answer = http::send(request);
  if (!answer) return error_of(UpdaterErrorKind::network, answer.error());
  if (answer->status == 204) return Checked{};
  if (answer->status == 404) return error_of(UpdaterErrorKind::release_not_found, "the endpoint has no release");
  if (answer->status != 200) {
    return error_of(UpdaterErrorKind::network, "the endpoint answered " + std::to_string(answer->status));
  }
  // Both body checks come before the parser, so a record that was cut short is never taken for a
  // whole one.
  if (answer->body_over_limit) return error_of(UpdaterErrorKind::invalid_format, "the release record is too long");
  if (answer->body_error) return error_of(UpdaterErrorKind::network, *answer->body_error);
  auto parsed = parse_release_record(answer->body);
  if (auto* failure = std::get_if<UpdaterError>(&parsed)) return *failure;
  return Checked{std::get<ReleaseRecord>(std::move(parsed))};
}

// The first definite answer wins, even "no release", and later endpoints are then not asked. If
// all fail, only the last error is reported: a time-out followed by a 404 ends as
// release_not_found.
std::variant<Checked, UpdaterError> check_endpoints(const UpdateCycleSettings& settings) {
  if (settings.endpoints.empty()) return error_of(UpdaterErrorKind::empty_endpoints, "no update endpoint is configured");
  std::optional<UpdaterError> last;
  for (const auto& endpoint : settings.endpoints) {
    auto answer = ask_endpoint(fill_endpoint(endpoint, settings.target, settings.current_version), settings);
    if (std::holds_alternative<Checked>(answer)) return answer;
    last = std::get<UpdaterError>(std::move(answer));
  }
  // Set by now, because the list has at least one entry and each failed one stores its error.
  return *last;
}

// Fetches the installer into memory, never more than the record announces (or the cap),
// and only whole: a body cut short, an answer of another size or a time-out fail it.
std::variant<std::string, UpdaterError> download(const ReleaseRecord& record, const UpdateCycleSettings& settings,
                                                 const std::string& token) {
  const std::string& url = record.release.download_url;
  if (auto refused = check_transport(url, settings.allow_loopback_http)) return *refused;
  // With a cap of 100 bytes, an announced size of 40 allows 40, and no announced size allows 100.
  // An announced 140 is refused just below, before any request goes out.
  std::uint64_t limit = record.size ? std::min(*record.size, settings.max_installer_bytes) : settings.max_installer_bytes;
  if (record.size && *record.size > settings.max_installer_bytes) {
    return error_of(UpdaterErrorKind::invalid_format, "the installer is larger than an update may be");
  }
  if (limit == 0) return error_of(UpdaterErrorKind::invalid_format, "the installer is empty");
  http::Request request;
  request.url = url;
  if (!token.empty()) request.headers.push_back({"Authorization", "Bearer " + token});
  request.timeout = settings.timings.download_timeout;
  request.body_limit = static_cast<std::size_t>(limit);
  auto answer = http::send(request);
  if (!answer) return error_of(UpdaterErrorKind::network, answer.error());
  if (answer->status != 200) {
    return error_of(UpdaterErrorKind::network, "the download answered " + std::to_string(answer->status));
  }
  if (answer->body_over_limit) return error_of(UpdaterErrorKind::invalid_format, "the installer is longer than announced");
  if (answer->body_error) return error_of(UpdaterErrorKind::network, *answer->body_error);
  std::string bytes = std::move(answer->body);
  // Longer bodies have already been refused by the limit, so a difference here means too few
  // bytes.
  if (record.size && bytes.size() != *record.size) {
    return error_of(UpdaterErrorKind::invalid_format, "the installer is shorter than announced");
  }
  if (bytes.empty()) return error_of(UpdaterErrorKind::invalid_format, "the installer is empty");
  return bytes;
}

// Writes the verified bytes to a fresh file in the stash and renames it into place only
// once it is complete on disk.
std::variant<std::filesystem::path, UpdaterError> stash_installer(const std::filesystem::path& folder,
                                                                  const std::string& version,
                                                                  const std::string& bytes) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return error_of(UpdaterErrorKind::io, error.message());
  // The temporary file lies in the stash itself, so the rename stays within one file system and
  // replaces an older file of that name in a single step.
  std::string pattern = (folder / ".download-XXXXXX").string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return error_of(UpdaterErrorKind::io, std::strerror(errno));
  int failure = base::write_all(fd, bytes);
  // Flushed before the rename; otherwise a crash could leave the final name on a file whose data
  // never reached the disk.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  ::close(fd);
  std::filesystem::path target = folder / installer_file_name(version);
  if (failure == 0 && ::rename(pattern.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(pattern.c_str());
    // A positive value is an errno; any other non-zero result of the write has no system text.
    return error_of(UpdaterErrorKind::io, failure > 0 ? std::strerror(failure) : "the write stopped");
  }
  return target;
}

// Counts failures in a row of the same version. Only one failed version is remembered, so a
// failure of another one starts again at 1.
std::chrono::seconds backoff_for(const UpdateState& state, const std::string& version, const CycleTimings& timings,
                                 std::uint32_t& count) {
  count = state.failed && state.failed->version == version ? state.failed->count + 1 : 1;
  return backoff_after(count, timings);
}

// Ends the cycle after a failure: the version (when one was offered) is held back for a
// while, and the phase says failed unless an earlier update is still ready.
void end_failed(Updates& updates, const UpdateCycleSettings& settings, const std::optional<std::string>& version,
                const UpdaterError& failure) {
  std::string code(update_error_code(failure));
  {
    auto state = updates.state.lock();
    // Without a version, as when the check itself failed, an earlier hold-back stays as it is.
    if (version) {
      std::uint32_t count = 0;
      auto wait = backoff_for(*state, *version, settings.timings, count);
      base::FileTime now = settings.clock.wall();
      // FileTime counts ten million units a second here, so a wait of 60 seconds adds 600,000,000
      // to the present time.
      state->failed =
          FailedVersion{*version, now + static_cast<base::FileTime>(wait.count()) * 10'000'000ull, count, code};
    }
    state->cycle_running = false;
    state->error_code = code;
    state->phase = state->ready ? UpdatePhase::ready : UpdatePhase::failed;
    publish(settings, *state);
  }
  // Journalled after the lock is released, so writing the entry holds up nobody who needs the
  // state.
  base::Json fields{{"code", code}};
  if (version) fields["version"] = recorded_version(*version);
  record(settings, "update.failed", std::move(fields));
}

// Ends a cycle that found nothing newer. The error code needs no reset, since claim_update_cycle
// cleared it.
void end_quietly(Updates& updates, const UpdateCycleSettings& settings) {
  auto state = updates.state.lock();
  state->cycle_running = false;
  state->offered_version.reset();
  state->offered_notes.reset();
  state->phase = state->ready ? UpdatePhase::ready : UpdatePhase::idle;
  publish(settings, *state);
}

}  // namespace

std::chrono::seconds backoff_after(std::uint32_t count, const CycleTimings& timings) {
  std::chrono::seconds wait = timings.first_backoff;
  // With the default timings, counts 1, 2 and 3 wait 60, 120 and 240 seconds; count 10 would reach
  // 30720 and is cut to 21600. The loop stops once the longest wait is reached, so a large count
  // can't overflow the value.
  for (std::uint32_t i = 1; i < count && wait < timings.longest_backoff; ++i) wait *= 2;
  return std::min(wait, timings.longest_backoff);
}

bool claim_update_cycle(Updates& updates, const UpdateCycleSettings& settings) {
  auto state = updates.state.lock();
  // Test and set happen under one lock, so of two callers at the same moment only one gets the
  // cycle.
  if (state->cycle_running) return false;
  state->cycle_running = true;
  state->phase = UpdatePhase::checking;
  state->error_code.reset();
  state->offered_version.reset();
  state->offered_notes.reset();
  publish(settings, *state);
  return true;
}

void run_update_cycle(Updates& updates, const UpdateCycleSettings& settings, const std::string& token) {
  auto checked = check_endpoints(settings);
  if (auto* failure = std::get_if<UpdaterError>(&checked)) return end_failed(updates, settings, std::nullopt, *failure);
  // Refers into checked, which therefore has to outlive every use of the offer below.
  auto& offer = std::get<Checked>(checked).release;
  if (!offer) {
    record(settings, "update.checked", base::Json{{"result", "none"}});
    return end_quietly(updates, settings);
  }
  const std::string version = offer->release.version;
  auto newer = is_newer_version(version, settings.current_version);
  // No version is passed on, so a version that can't be compared is reported but not held back.
  if (auto* failure = std::get_if<UpdaterError>(&newer)) return end_failed(updates, settings, std::nullopt, *failure);
  if (!std::get<bool>(newer)) {
    record(settings, "update.checked", base::Json{{"result", "none"}});
    return end_quietly(updates, settings);
  }
  record(settings, "update.checked", base::Json{{"result", "available"}, {"version", recorded_version(version)}});
  std::optional<std::string_view> skip;
  {
    auto state = updates.state.lock();
    // The first reason that fits wins: a ready version that is already being applied is recorded
    // as "staged". A version that failed at 12:00:00 with a wait of 60 seconds is skipped up to
    // 12:01:00 and tried again from that moment.
    if (state->ready && state->ready->version == version) {
      skip = "staged";
    } else if (state->applying) {
      skip = "applying";
    } else if (state->failed && state->failed->version == version && settings.clock.wall() < state->failed->retry_at) {
      skip = "backoff";
    }
    if (skip) {
      state->cycle_running = false;
      // With an earlier update still ready, the hold-back shows only in the journal and the phase
      // goes on saying ready.
      if (*skip == "backoff" && !state->ready) {
        // The version is held back after its last failure: the dashboard keeps seeing it.
        state->phase = UpdatePhase::failed;
        state->error_code = state->failed->code;
        state->offered_version = version;
        state->offered_notes = offer->release.notes;
      } else {
        state->phase = state->ready ? UpdatePhase::ready : UpdatePhase::idle;
      }
    } else {
      // Set under the same lock as the decision above, so no other change can slip in between
      // deciding and announcing the download.
      state->phase = UpdatePhase::downloading;
      state->offered_version = version;
      state->offered_notes = offer->release.notes;
    }
    publish(settings, *state);
  }
  // The cycle was already released above; only the journal entry is left to write.
  if (skip) {
    record(settings, "update.skipped", base::Json{{"version", recorded_version(version)}, {"reason", *skip}});
    return;
  }

  auto downloaded = download(*offer, settings, token);
  if (auto* failure = std::get_if<UpdaterError>(&downloaded)) return end_failed(updates, settings, version, *failure);
  // The same bytes in memory are verified, written to the stash and hashed; nothing is read back
  // from disk in between.
  const std::string& bytes = std::get<std::string>(downloaded);
  // Nothing unsigned reaches the stash, let alone the installer's start at exit.
  if (auto verified = verify_update_signature(settings.pubkey, offer->release.signature, bytes); !verified) {
    return end_failed(updates, settings, version, error_of(UpdaterErrorKind::authentication_failed, verified.error()));
  }
  if (!settings.stash) {
    return end_failed(updates, settings, version, error_of(UpdaterErrorKind::io, "the stash folder can't be resolved"));
  }
  auto stashed = stash_installer(*settings.stash, version, bytes);
  if (auto* failure = std::get_if<UpdaterError>(&stashed)) return end_failed(updates, settings, version, *failure);
  // The result is dropped on purpose of the flow: a marker that can't be written does not fail an
  // update already stashed.
  if (settings.marker) (void)write_update_marker_at(*settings.marker, UpdateMarker{version, std::nullopt});

  bool kept = false;
  {
    auto state = updates.state.lock();
    // An install already claimed keeps the update it claimed.
    if (!state->applying) {
      // The digest is taken from the verified bytes; at exit the stashed file is compared with it
      // before use.
      state->ready = ReadyUpdate{version, std::get<std::filesystem::path>(stashed), sha256_digest(bytes), offer->release};
      kept = true;
      // Success wipes the failure count, so a later failure of this version waits the shortest
      // time again.
      if (state->failed && state->failed->version == version) state->failed.reset();
    }
    state->cycle_running = false;
    state->error_code.reset();
    state->offered_version.reset();
    state->offered_notes.reset();
    state->phase = state->ready ? UpdatePhase::ready : UpdatePhase::idle;
    publish(settings, *state);
  }
  // Nothing is journalled as staged when a claimed install kept its own update.
  if (kept) record(settings, "update.staged", base::Json{{"version", recorded_version(version)}});
}

base::Result<void> check_update_token(std::string_view token) {
  for (unsigned char c : token) {
    // Accepts 0x21 to 0x7e. An empty token passes too, and the download then goes out without an
    // Authorization header.
    if (c < 0x21 || c > 0x7e) return base::fail("the token holds characters an HTTP header can't carry");
  }
  return base::ok();
}

UpdateCycleSettings update_cycle_settings(const framework::App& app) {
  UpdateCycleSettings settings;
  // Without a registered configuration the endpoints stay empty, and the cycle ends with the code
  // empty_endpoints.
  if (auto configured = framework::state<framework::UpdaterSettings>(app)) {
    settings.endpoints = configured->endpoints;
    settings.pubkey = configured->pubkey;
  }
  settings.current_version = framework::app_info(app).version;
  settings.allow_loopback_http = kAllowLoopbackHttp;
  settings.stash = updates_dir(app);
  settings.marker = update_marker_path(app);
  settings.publish = [app](const base::OrderedJson& snapshot) {
    (void)framework::emit_ordered_to(app, kMainWindow, kStateEvent, snapshot);
  };
  settings.record = [](std::string_view kind, base::Json fields) { diagnostics::record(kind, std::move(fields)); };
  // Runs last, so that an adjustment can replace each value set above.
  if (auto options = framework::state<UpdateCycleOptions>(app); options && options->adjust) options->adjust(settings);
  return settings;
}

base::Result<void> start_update_check(const framework::App& app, const std::string& token) {
  if (auto usable = check_update_token(token); !usable) return usable;
  auto updates = framework::state<Updates>(app);
  if (!updates) return base::fail("the updater is not running");
  auto settings = std::make_shared<UpdateCycleSettings>(update_cycle_settings(app));
  // A cycle already under way counts as success: the caller's wish for a check is being met.
  if (!claim_update_cycle(*updates, *settings)) return base::ok();
  // The job holds its own copies of the token and of the pointer to the settings, as it may run
  // long after this function has returned.
  auto started = framework::spawn_blocking(app, [updates, settings, token] { run_update_cycle(*updates, *settings, token); });
  if (!started) {
    // The claim was made before the job was handed over, so it has to be released here; otherwise
    // cycle_running would stay set and later checks would return at once without doing anything.
    end_failed(*updates, *settings, std::nullopt, error_of(UpdaterErrorKind::other, started.error()));
    return base::fail("the update check could not start: " + started.error());
  }
  return base::ok();
}

}  // namespace updater
