/*
 * Screens an argument in stages and gives an empty result at the first stage that fails.
 * intake_shared_file refuses by shape first, then takes either a decoded file URL or the raw text
 * as the path, joins it to the working folder if it has no root, and finally asks
 * is_local_drive_path. That last question is needed because decoding and joining can produce forms
 * the first tests never saw. The functions share no state; the path flavour handed along decides
 * what counts as a root and how paths are joined.
 */
#include "share_in/intake.h"

#include <cstdint>

#include "base/text.h"

namespace share_in {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_control(std::uint32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// True when the text holds a control character (U+0000 to U+001F, U+007F to U+009F).
// Bytes that are not UTF-8 count as characters of their own and are judged as such.
bool holds_control(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto code = base::next_code_point(text, at);
    if (!code) {
      ++at;
      continue;
    }
    if (is_control(*code)) return true;
  }
  return false;
}

// Both slashes count under either flavour, so \\host\a is refused on POSIX too, and so is a mixed
// pair such as /\.
bool starts_with_two_separators(std::string_view text) {
  return text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
}

// A link of some URL scheme: a letter, then letters, digits, "+", "-" or ".", then ":"
// at index 2 or later (a drive letter's ":" at index 1 makes no link).
bool is_link(std::string_view argument) {
  std::size_t colon = argument.find(':');
  // The colon is tested before argument[0], so an empty text is never indexed.
  if (colon == std::string_view::npos || colon < 2 || !ascii_letter(argument[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = argument[i];
    if (!ascii_letter(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool has_drive_root(std::string_view path) {
  return path.size() >= 3 && ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2]);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    // An escape cut off by the end gives -1 just as a bad digit does, so "%4" and "%zz" both void
    // the whole text. For "%2F", 2 * 16 + 15 = 47 yields "/", and i then skips the two digits.
    int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return bytes;
}

bool valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!base::next_code_point(text, at)) return false;
  }
  return true;
}

// `path` resolved against the working folder, as the platform joins paths.
std::optional<std::string> resolve(std::string_view path, const std::optional<std::string>& working_folder,
                                   base::PathFlavour flavour) {
  if (!working_folder || !is_local_drive_path(*working_folder, flavour)) return std::nullopt;
  const std::string& folder = *working_folder;
  if (flavour == base::PathFlavour::windows) {
    // \notes\a.txt keeps only the folder's drive; C:a.txt replaces the folder.
    if (!path.empty() && is_separator(path.front())) return folder.substr(0, 2) + std::string(path);
    // C:a.txt is returned still without a root, so the closing check in intake_shared_file refuses
    // it.
    if (path.size() >= 2 && ascii_letter(path[0]) && path[1] == ':') return std::string(path);
  }
  std::string joined = folder;
  char separator = flavour == base::PathFlavour::windows ? '\\' : '/';
  bool folder_ends_in_separator =
      !joined.empty() && (joined.back() == '/' || (flavour == base::PathFlavour::windows && joined.back() == '\\'));
  if (!folder_ends_in_separator) joined += separator;
  joined += path;
  return joined;
}

}  // namespace

bool is_local_drive_path(std::string_view path, base::PathFlavour flavour) {
  if (flavour == base::PathFlavour::posix) return !path.empty() && path[0] == '/' && !path.starts_with("//");
  return !starts_with_two_separators(path) && has_drive_root(path);
}

std::optional<std::string> file_url_to_path(std::string_view rest, base::PathFlavour flavour) {
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  if (rest.size() >= 2 && is_separator(rest[1])) return std::nullopt;
  // Tested before decoding, so a file name may still hold these characters when written as %3F or
  // %23.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto decoded = percent_decode(rest);
  if (!decoded || !valid_utf8(*decoded) || holds_control(*decoded)) return std::nullopt;
  // Needed again after decoding: "/%2Fhost" passes the earlier test and becomes "//host" only now.
  if (starts_with_two_separators(*decoded)) return std::nullopt;
  // "/C:/a%20b.txt" becomes C:\a b.txt, losing the slash in front of the drive. A path without a
  // drive keeps its slash, and resolve later puts it on the working folder's drive.
  if (flavour == base::PathFlavour::windows && decoded->size() >= 3 && ascii_letter((*decoded)[1]) &&
      (*decoded)[2] == ':') {
    std::string path = decoded->substr(1);
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }
  return decoded;
}

std::optional<std::string> intake_shared_file(std::string_view argument,
                                              const std::optional<std::string>& working_folder,
                                              base::PathFlavour flavour) {
  if (argument.empty() || argument.size() > kMaxArgumentBytes) return std::nullopt;
  if (argument[0] == '-') return std::nullopt;
  if (holds_control(argument)) return std::nullopt;
  if (starts_with_two_separators(argument)) return std::nullopt;

  std::string path;
  // Must come before is_link, which would match "file:" as well and refuse it.
  if (argument.size() >= 7 && base::starts_with_ascii_ci(argument, "file://")) {
    auto from_url = file_url_to_path(argument.substr(7), flavour);
    if (!from_url) return std::nullopt;
    path = std::move(*from_url);
  } else {
    if (is_link(argument)) return std::nullopt;
    path = std::string(argument);
  }

  bool rooted = flavour == base::PathFlavour::windows ? has_drive_root(path) : path.starts_with("/");
  if (!rooted) {
    auto resolved = resolve(path, working_folder, flavour);
    if (!resolved) return std::nullopt;
    path = std::move(*resolved);
  }
  if (!is_local_drive_path(path, flavour)) return std::nullopt;
  return path;
}

}  // namespace share_in
