/*
 * Names, lists and reads launch files. Lines come forwards from for_each_launch_line or backwards
 * from for_each_launch_line_from_end, which share the byte cap, the UTF-8 replacement and the rule
 * for a final line feed; take_launch_line splits a text already in memory. read_launch_file builds
 * on the forward reader and parse_launch_record. A line handed to a visitor may lie in a buffer
 * that the next line reuses, so a visitor must copy what it keeps.
 */
#include "diagnostics/launch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/files.h"
#include "base/text.h"
#include "diagnostics/folder_listing.h"
#include "diagnostics/guards.h"
#include "diagnostics/limits.h"
#include "diagnostics/time_forms.h"

namespace diagnostics {
namespace {

// Eight digits, T, six digits, Z and a hyphen come to 17 bytes; with the 36 of the id and the 6 of
// .jsonl that makes the 59 of kLaunchFileNameBytes.
constexpr std::size_t kIdOffset = 17;
constexpr std::size_t kIdLength = 36;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_or_hyphen(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// How much of a launch file one read takes in.
constexpr std::size_t kReadPiece = 64 * 1024;

// The line as read_launch_text's text holds it. A broken sequence never takes in a line
// feed, so replacing line by line gives what replacing the whole text gives.
template <class Visit>
auto hand_line(std::string_view line, std::string& room, const Visit& visit) {
  if (base::is_ascii_without_nul(line)) return visit(line);
  room = base::utf8_lossy(line);
  return visit(std::string_view(room));
}

// Exactly `size` bytes at `offset`; false on an error or an early end.
bool read_exactly(int fd, char* into, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pread(fd, into, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the size asked for, for instance because it shrank after
    // fstat.
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

std::string launch_file_name(base::FileTime started_at, std::string_view launch_id) {
  std::string name = format_file_timestamp(started_at);
  name += '-';
  name += launch_id;
  name += kLaunchFileExtension;
  return name;
}

bool is_launch_file_name(std::string_view name) {
  // The length is checked first, which keeps every index below in range.
  if (name.size() != kLaunchFileNameBytes) return false;
  for (std::size_t i = 0; i < 15; ++i) {
    if (i == 8 ? name[i] != 'T' : !is_digit(name[i])) return false;
  }
  if (name[15] != 'Z' || name[16] != '-') return false;
  // Where the hyphens stand is not checked: 36 hyphens would pass.
  for (std::size_t i = kIdOffset; i < kIdOffset + kIdLength; ++i) {
    if (!is_hex_or_hyphen(name[i])) return false;
  }
  return name.substr(kIdOffset + kIdLength) == kLaunchFileExtension;
}

std::vector<LaunchFileEntry> list_launch_files(const std::filesystem::path& launches_folder) {
  std::vector<LaunchFileEntry> entries;
  visit_folder_entries(launches_folder, kMaxListedEntries, [&](const std::string& raw) {
    // A name with broken bytes gets replacement characters here, which the name check refuses, so
    // a name that passes is the entry's own and can be joined to the folder.
    std::string name = base::utf8_lossy(raw);
    if (!is_launch_file_name(name)) return;
    std::filesystem::path path = launches_folder / name;
    // Only regular files: folders and links named like launch files are passed over.
    auto info = entry_info(path);
    if (!info || !info->regular) return;
    entries.push_back({std::move(name), std::move(path), info->bytes, info->modified});
  });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LaunchFileEntry& a, const LaunchFileEntry& b) { return a.name < b.name; });
  return entries;
}

std::optional<std::string> read_launch_text(const std::filesystem::path& path) {
  auto bytes = base::read_file(path, kMaxReadBytes);
  if (!bytes) return std::nullopt;
  return base::utf8_lossy(*bytes);
}

bool for_each_launch_line(const std::filesystem::path& path, const std::function<void(std::string_view)>& visit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string piece(kReadPiece, '\0');
  std::string pending, room;  // the start of a line that goes on in the next piece
  std::size_t total = 0;
  bool failed = false;
  // 34 full pieces of 65,536 bytes make exactly the 2,228,224 of kMaxReadBytes; after short reads,
  // the smaller last request keeps the total from passing it.
  while (total < kMaxReadBytes) {
    ssize_t n = ::read(fd, piece.data(), std::min(piece.size(), kMaxReadBytes - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    std::string_view data(piece.data(), static_cast<std::size_t>(n));
    for (std::size_t end = data.find('\n'); end != std::string_view::npos; end = data.find('\n')) {
      if (pending.empty()) {
        hand_line(data.substr(0, end), room, visit);
      } else {
        pending.append(data.substr(0, end));
        hand_line(pending, room, visit);
        pending.clear();
      }
      data.remove_prefix(end + 1);
    }
    pending.append(data);
  }
  ::close(fd);
  if (failed) return false;
  // Text after the last line feed is a line too, even one cut short by the byte cap; when the text
  // ends in a line feed, pending is empty and no extra line follows.
  if (!pending.empty()) hand_line(pending, room, visit);
  return true;
}

bool for_each_launch_line_from_end(const std::filesystem::path& path,
                                   const std::function<bool(std::string_view)>& visit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    return false;
  }
  // The text is the file's first kMaxReadBytes; `window` holds its bytes from `unread`
  // up to the lines already handed out.
  std::size_t unread = std::min(static_cast<std::size_t>(info.st_size), kMaxReadBytes);
  // Settled before the loop, since the window can be empty for a file that is not: a lone line
  // feed is one empty line, but a file of no bytes has none.
  const bool empty = unread == 0;
  std::string window, room;
  bool read_end = false;
  while (!empty) {
    std::size_t line_feed = window.rfind('\n');
    // Without a line feed in the window, its line may start further back, so an earlier piece is
    // put in front first. A file of 100,000 bytes is read from 34,464 to its end, then, if still
    // needed, from 0 to 34,464.
    if (unread > 0 && (line_feed == std::string::npos || !read_end)) {
      std::size_t from = unread > kReadPiece ? unread - kReadPiece : 0;
      std::string piece(unread - from, '\0');
      if (!read_exactly(fd, piece.data(), piece.size(), static_cast<off_t>(from))) {
        ::close(fd);
        return false;
      }
      window.insert(0, piece);
      unread = from;
      // A final line feed ends the last line; no empty line follows it.
      if (!read_end && window.back() == '\n') window.pop_back();
      read_end = true;
      continue;
    }
    if (line_feed == std::string::npos) {
      hand_line(window, room, visit);  // the first line
      break;
    }
    if (!hand_line(std::string_view(window).substr(line_feed + 1), room, visit)) break;
    // The line feed goes with the line after it, so the window again ends where the next line to
    // hand out ends.
    window.resize(line_feed);
  }
  ::close(fd);
  return true;
}

std::string_view take_launch_line(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  // A final line feed leaves rest empty, so a loop that runs until then sees no extra empty line.
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

bool is_blank_launch_line(std::string_view line) { return base::trim_unicode(line).empty(); }

std::optional<base::Json> parse_launch_record(std::string_view line) {
  // Measured before parsing, so an overlong line costs no parse; exactly 4096 bytes still pass.
  if (line.size() > DiagnosticsLimits::max_record_bytes) return std::nullopt;
  auto parsed = base::parse_json(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  if (check_payload_shape(*parsed, 0)) return std::nullopt;
  return std::move(*parsed);
}

std::optional<LaunchFileContent> read_launch_file(const std::filesystem::path& path) {
  LaunchFileContent content;
  bool read = for_each_launch_line(path, [&](std::string_view line) {
    // Blank lines must go first: the parser gives none for them, and they would be counted as
    // malformed.
    if (is_blank_launch_line(line)) return;
    if (auto record = parse_launch_record(line)) {
      content.records.push_back(std::move(*record));
    } else {
      ++content.malformed_lines;
    }
  });
  if (!read) return std::nullopt;
  return content;
}

std::string launch_id_from_file_name(std::string_view name) {
  if (name.size() >= kIdOffset + kIdLength) {
    std::string_view id = name.substr(kIdOffset, kIdLength);
    if (is_safe_token(id)) return std::string(id);
  }
  return "unknown";
}

// A missing key, a value of another type and an unsafe text all give none, so a caller can't tell
// them apart.
std::optional<std::string> json_str_field(const base::Json& record, std::string_view key) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(std::string(key));
  if (it == record.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (!is_safe_token(text)) return std::nullopt;
  return text;
}

}  // namespace diagnostics
