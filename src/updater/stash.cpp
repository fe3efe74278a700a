/*
 * Names the places and files that carry an update from one run to the next. The installer's folder
 * lies under local application data, the marker under roaming data. The marker is not inside the
 * updates folder, so the launch check can delete that folder whole and still read the marker
 * afterwards.
 */
#include "updater/stash.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "framework/paths.h"
#include "port/known_folders.h"

namespace updater {

Digest sha256_digest(std::string_view bytes) { return base::sha256(bytes); }

std::string installer_file_name(std::string_view version) {
  std::string kept;
  for (char c : version) {
    // The limit counts kept characters, not those read. Separators are dropped, so "1.2.0/../x"
    // gives "Orvantide-1.2.0..x-setup.exe", a single file name.
    if (kept.size() == 40) break;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
    if (ok) kept.push_back(c);
  }
  return "Orvantide-" + kept + "-setup.exe";
}

std::optional<std::filesystem::path> updates_dir(std::string_view app_id, const base::Env& env) {
  auto local = port::local_data_folder(env);
  if (!local) return std::nullopt;
  return *local / std::string(app_id) / std::string(kUpdatesFolder);
}

std::optional<std::filesystem::path> updates_dir(const framework::App& app) {
  auto folder = framework::app_local_data_folder(app);
  if (!folder) return std::nullopt;
  return *folder / std::string(kUpdatesFolder);
}

std::optional<std::filesystem::path> update_marker_path(std::string_view app_id, const base::Env& env) {
  auto roaming = port::roaming_data_folder(env);
  if (!roaming) return std::nullopt;
  return *roaming / std::string(app_id) / std::string(kMarkerFileName);
}

std::optional<std::filesystem::path> update_marker_path(const framework::App& app) {
  auto folder = framework::app_roaming_data_folder(app);
  if (!folder) return std::nullopt;
  return *folder / std::string(kMarkerFileName);
}

std::string marker_text(const UpdateMarker& marker) {
  base::Json value = base::Json::object();
  value["version"] = marker.version;
  // Null is read back by the launch check as no way given.
  value["via"] = marker.via ? base::Json(std::string(apply_via_text(*marker.via))) : base::Json(nullptr);
  // The replace handler substitutes invalid UTF-8 in the version; the default one would throw.
  return value.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

base::Result<void> write_update_marker_at(const std::filesystem::path& path, const UpdateMarker& marker) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return base::fail(error.message());
  std::filesystem::path temp = path;
  // Appends to the whole name, giving "update-ready.json.tmp" in the same folder as the marker.
  temp += ".tmp";
  return base::replace_file(path, temp, marker_text(marker));
}

base::Result<void> write_update_marker(const framework::App& app, std::string_view version, std::optional<ApplyVia> via) {
  auto path = update_marker_path(app);
  if (!path) return base::fail("no_data_dir");
  return write_update_marker_at(*path, UpdateMarker{std::string(version), via});
}

}  // namespace updater
