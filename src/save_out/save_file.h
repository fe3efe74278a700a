#pragma once
// save_file and reveal_saved: the dashboard hands over a file's bytes and a suggested
// name; the user picks the place in the save dialog; the shell writes the file and
// remembers the path for this run, so that the dashboard may have it shown in its folder.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "save_out/state.h"
#include "save_out/suggested_name.h"

namespace save_out {

inline constexpr const char* kNotTheAppWindow = "not the app window";
inline constexpr const char* kTooLarge = "too_large";
inline constexpr const char* kBadData = "bad_data";
inline constexpr const char* kWriteFailed = "write_failed";
inline constexpr const char* kNotSavedHere = "not_saved_here";
inline constexpr const char* kSaveDialogTitle = "Save";
inline constexpr const char* kSavedRecord = "save_out.saved";

struct SaveLimits {
  std::size_t max_text = 279'620'271;   // bytes of base64 text, before trimming
  std::size_t max_bytes = 209'715'200;  // decoded bytes (200 MiB)
};

// Shows the save dialog with the offered name and start folder and waits for it: the
// chosen path, none when the user cancelled, or the failure text of the hand-off.
using AskForPath = std::function<base::Result<std::optional<std::filesystem::path>>(
    const std::string& file_name, const std::optional<std::filesystem::path>& start_folder)>;

struct SaveRequest {
  std::string window_label;
  std::string suggested_name;
  std::string bytes_b64;  // released once decoded
};

// The bytes of a base64 text: white space around it ignored, otherwise strict standard
// base64 with canonical padding; "too_large" or "bad_data".
base::Result<std::string> decode_save_bytes(std::string text, const SaveLimits& limits = {});

// Writes the bytes beside `path` and renames them into place, so a failed write leaves
// an earlier file as it was; a read-only file or folder is not replaced. "write_failed".
base::Result<void> write_saved_file(const std::filesystem::path& path, std::string_view bytes);

// The whole command: checks, dialog, write, then the path is remembered and
// `save_out.saved` recorded. The chosen path, none for a cancel, or a failure text.
base::Result<std::optional<std::filesystem::path>> save_file(SaveRequest request, Saved& saved,
                                                             const StartFolders& folders, const AskForPath& ask,
                                                             const SaveLimits& limits = {});

// Shows a path that save_file wrote in this run in its folder, through `reveal`; the
// stored path is revealed, not the caller's spelling of it.
base::Result<void> reveal_saved(std::string_view window_label, std::string_view path, Saved& saved,
                                const std::function<base::Result<void>(const std::filesystem::path&)>& reveal);

}  // namespace save_out
