/*
 * Turns a proposed name into one fit for the save dialog and picks the folder the dialog starts
 * in. sanitize_suggested_name works on the code points of repaired UTF-8, so dropping and
 * shortening never split a character. choose_start_folder uses the name only to decide, by
 * extension, whether the pictures folder is tried first.
 */
#include "save_out/suggested_name.h"

#include <array>
#include <cstdint>
#include <system_error>
#include <vector>

#include "base/text.h"

namespace save_out {
namespace {

constexpr std::array<std::string_view, 10> kSaveImageExtensions = {"png",  "jpg",  "jpeg", "gif", "webp",
                                                                   "heic", "heif", "avif", "bmp", "svg"};
// Slash and backslash are absent because sanitize_suggested_name has already cut the name after
// the last of them.
constexpr std::string_view kReservedCharacters = "\"*:<>?|";

bool dropped(std::uint32_t c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  // The range test must come before the cast: U+012A narrowed to one byte would be 0x2A, the
  // asterisk, and would be dropped by mistake.
  return c < 0x80 && kReservedCharacters.find(static_cast<char>(c)) != std::string_view::npos;
}

// The text's characters as (start, length) byte spans.
std::vector<std::pair<std::size_t, std::size_t>> characters(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = at;
    if (!base::next_code_point(text, at)) ++at;  // not reached for valid UTF-8
    spans.emplace_back(start, at - start);
  }
  return spans;
}

std::string_view trim_leading_dots(std::string_view text) {
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  return text;
}

}  // namespace

std::string sanitize_suggested_name(std::string_view suggested) {
  std::string valid = base::utf8_lossy(suggested);
  std::string_view last = valid;
  // Both separators count on every platform, so "C:\docs/a.txt" gives "a.txt"; a name ending in a
  // separator leaves nothing and becomes the fallback.
  if (std::size_t cut = last.find_last_of("/\\"); cut != std::string_view::npos) last.remove_prefix(cut + 1);

  std::string kept;
  std::size_t at = 0;
  while (at < last.size()) {
    std::size_t start = at;
    auto code = base::next_code_point(last, at);
    if (!code) {
      ++at;
      continue;
    }
    if (!dropped(*code)) kept.append(last.substr(start, at - start));
  }

  std::string_view name = base::trim_unicode(trim_leading_dots(base::trim_unicode(kept)));
  if (name.empty()) return kFallbackName;

  auto spans = characters(name);
  if (spans.size() <= kLongNameThreshold) return std::string(name);
  const auto& last_kept = spans[kLongNameHead - 1];
  std::string shortened(name.substr(0, last_kept.first + last_kept.second));
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    // With more than 150 characters in the name and at most 10 bytes after the dot, the dot lies
    // past the 140 kept characters, so no part of the extension is doubled. The result has at most
    // 151 characters.
    std::string_view extension = name.substr(dot + 1);
    if (!extension.empty() && extension.size() <= kLongNameExtension) {
      shortened += '.';
      shortened += extension;
    }
  }
  return shortened;
}

bool is_picture_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
  std::string extension = base::ascii_lower(name.substr(dot + 1));
  for (std::string_view row : kSaveImageExtensions) {
    if (extension == row) return true;
  }
  return false;
}

std::optional<std::filesystem::path> choose_start_folder(std::string_view name, const StartFolders& folders) {
  std::vector<std::filesystem::path> candidates;
  if (folders.pictures && is_picture_name(name)) candidates.push_back(*folders.pictures);
  if (folders.downloads) candidates.push_back(*folders.downloads);
  if (folders.profile) {
    candidates.push_back(*folders.profile / "Downloads");
    candidates.push_back(*folders.profile);
  }
  for (const auto& candidate : candidates) {
    std::error_code error;
    // A relative path would depend on the working directory. The error_code overload makes a
    // missing folder count as no directory instead of throwing.
    if (candidate.is_absolute() && std::filesystem::is_directory(candidate, error)) return candidate;
  }
  return std::nullopt;
}

}  // namespace save_out
