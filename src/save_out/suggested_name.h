#pragma once
// The file name offered in the save dialog, and the folder it opens in.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace save_out {

inline constexpr const char* kFallbackName = "file";
inline constexpr std::size_t kLongNameThreshold = 150;  // characters
inline constexpr std::size_t kLongNameHead = 140;       // characters kept of a long name
inline constexpr std::size_t kLongNameExtension = 10;   // bytes of extension kept at most

// The page's suggested name made fit for a file name: its last path component, without
// control and reserved characters, trimmed, without leading dots, shortened when long
// (keeping a short extension). Never empty.
std::string sanitize_suggested_name(std::string_view suggested);

// The known folders the save dialog may start in; a folder that did not resolve is none.
struct StartFolders {
  std::optional<std::filesystem::path> pictures;
  std::optional<std::filesystem::path> downloads;
  std::optional<std::filesystem::path> profile;
};

// True when the name's extension is one of a picture's (png, jpg, jpeg, gif, webp, heic,
// heif, avif, bmp, svg; ASCII case ignored).
bool is_picture_name(std::string_view name);

// The first existing absolute folder of: pictures (for a picture only), downloads, the
// profile's "Downloads", the profile; none when no candidate qualifies.
std::optional<std::filesystem::path> choose_start_folder(std::string_view name, const StartFolders& folders);

}  // namespace save_out
