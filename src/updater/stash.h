#pragma once
// Where a downloaded installer is staged and the update-ready marker that tells the next
// launch whether the update arrived.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/result.h"
#include "framework/app.h"
#include "updater/state.h"

namespace updater {

inline constexpr std::string_view kUpdatesFolder = "updates";
inline constexpr std::string_view kMarkerFileName = "update-ready.json";

// The SHA-256 of the bytes.
Digest sha256_digest(std::string_view bytes);

// "Orvantide-<version>-setup.exe", the version cut to its ASCII letters, digits, ".",
// "+" and "-" (at most 40 kept).
std::string installer_file_name(std::string_view version);

// "updates" in the program's folder of the user's local application data; none when
// that folder can't be resolved.
std::optional<std::filesystem::path> updates_dir(std::string_view app_id, const base::Env& env);
std::optional<std::filesystem::path> updates_dir(const framework::App& app);

// "update-ready.json" in the program's folder of the user's roaming application data;
// none when that folder can't be resolved.
std::optional<std::filesystem::path> update_marker_path(std::string_view app_id, const base::Env& env);
std::optional<std::filesystem::path> update_marker_path(const framework::App& app);

// The marker's content: {"version": text, "via": "tap" | "quit" | "launch" | null}.
struct UpdateMarker {
  std::string version;
  std::optional<ApplyVia> via;  // none when an installer has just been stashed
};

std::string marker_text(const UpdateMarker& marker);

// Writes the marker, creating its folder, when its path can be resolved.
base::Result<void> write_update_marker(const framework::App& app, std::string_view version,
                                       std::optional<ApplyVia> via);
base::Result<void> write_update_marker_at(const std::filesystem::path& path, const UpdateMarker& marker);

}  // namespace updater
