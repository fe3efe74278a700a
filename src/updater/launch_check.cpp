#include "updater/launch_check.h"

#include <system_error>

#include "base/files.h"
#include "diagnostics/guards.h"
#include "diagnostics/writer.h"
#include "framework/app.h"
#include "updater/stash.h"
#include "updater/state.h"

namespace updater {
namespace {

constexpr std::string_view kUnknownVersion = "unknown";
constexpr std::string_view kNoWay = "none";
// The marker holds a version and a word; anything larger is not the updater's and is read
// as an unreadable file.
constexpr std::size_t kMarkerFileLimit = 64 * 1024;

std::string_view without_leading_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

// The marker's way, when it is exactly one of the three words.
std::optional<ApplyVia> marker_way(const base::Json& marker) {
  if (!marker.is_object()) return std::nullopt;
  auto via = marker.find("via");
  if (via == marker.end() || !via->is_string()) return std::nullopt;
  for (ApplyVia way : {ApplyVia::tap, ApplyVia::quit, ApplyVia::launch}) {
    if (via->get<std::string>() == apply_via_text(way)) return way;
  }
  return std::nullopt;
}

std::string marker_version(const base::Json& marker) {
  if (!marker.is_object()) return {};
  auto version = marker.find("version");
  if (version == marker.end() || !version->is_string()) return {};
  return version->get<std::string>();
}

}  // namespace

bool marker_matches(std::string_view marker_version, std::string_view running_version) {
  return !marker_version.empty() && without_leading_v(marker_version) == without_leading_v(running_version);
}

void run_launch_update_check(const LaunchCheckPlaces& places, std::string_view running_version,
                             const RecordUpdate& record) {
  if (places.stash) {
    std::error_code ignored;
    std::filesystem::remove_all(*places.stash, ignored);
  }
  if (!places.marker) return;
  auto bytes = base::read_small_file(*places.marker, kMarkerFileLimit);
  if (!bytes) return;
  // Gone before it is judged, so a marker that upsets the check is not met again.
  std::error_code ignored;
  std::filesystem::remove(*places.marker, ignored);

  // A byte-order mark is not JSON (the parser would pass over it).
  std::optional<base::Json> marker;
  if (!bytes->starts_with(base::kUtf8ByteOrderMark)) {
    if (auto parsed = base::parse_json(*bytes)) marker = std::move(*parsed);
  }
  if (!marker) {
    record("update.marker", base::Json{{"result", "unreadable"}});
    return;
  }
  std::string version = marker_version(*marker);
  std::optional<ApplyVia> way = marker_way(*marker);
  std::string recorded_version = diagnostics::is_safe_token(version) ? version : std::string(kUnknownVersion);
  if (marker_matches(version, running_version)) {
    if (way) {
      record("update.confirmed", base::Json{{"version", recorded_version}, {"via", apply_via_text(*way)}});
    } else {
      record("update.applied_on", base::Json{{"version", recorded_version}, {"via", apply_via_text(ApplyVia::launch)}});
    }
    return;
  }
  std::string_view via = way ? apply_via_text(*way) : kNoWay;
  record("update.not_applied", base::Json{{"version", recorded_version}, {"via", via}});
}

void run_launch_update_check(const framework::App& app) {
  LaunchCheckPlaces places{updates_dir(app), update_marker_path(app)};
  run_launch_update_check(places, framework::app_info(app).version, [](std::string_view kind, base::Json fields) {
    diagnostics::record(kind, std::move(fields));
  });
}

}  // namespace updater
