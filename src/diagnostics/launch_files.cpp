#include "diagnostics/launch_files.h"

#include <algorithm>

#include "base/files.h"
#include "base/text.h"
#include "diagnostics/folder_listing.h"
#include "diagnostics/guards.h"
#include "diagnostics/limits.h"
#include "diagnostics/time_forms.h"

namespace diagnostics {
namespace {

constexpr std::size_t kIdOffset = 17;
constexpr std::size_t kIdLength = 36;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_or_hyphen(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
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
  if (name.size() != kLaunchFileNameBytes) return false;
  for (std::size_t i = 0; i < 15; ++i) {
    if (i == 8 ? name[i] != 'T' : !is_digit(name[i])) return false;
  }
  if (name[15] != 'Z' || name[16] != '-') return false;
  for (std::size_t i = kIdOffset; i < kIdOffset + kIdLength; ++i) {
    if (!is_hex_or_hyphen(name[i])) return false;
  }
  return name.substr(kIdOffset + kIdLength) == kLaunchFileExtension;
}

std::vector<LaunchFileEntry> list_launch_files(const std::filesystem::path& launches_folder) {
  std::vector<LaunchFileEntry> entries;
  visit_folder_entries(launches_folder, kMaxListedEntries, [&](const std::string& raw) {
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

std::string_view take_launch_line(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

bool is_blank_launch_line(std::string_view line) { return base::trim_unicode(line).empty(); }

std::optional<base::Json> parse_launch_record(std::string_view line) {
  if (line.size() > DiagnosticsLimits::max_record_bytes) return std::nullopt;
  auto parsed = base::parse_json(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  if (check_payload_shape(*parsed, 0)) return std::nullopt;
  return std::move(*parsed);
}

std::optional<LaunchFileContent> read_launch_file(const std::filesystem::path& path) {
  auto text = read_launch_text(path);
  if (!text) return std::nullopt;
  LaunchFileContent content;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::string_view line = take_launch_line(rest);
    if (is_blank_launch_line(line)) continue;
    if (auto record = parse_launch_record(line)) {
      content.records.push_back(std::move(*record));
    } else {
      ++content.malformed_lines;
    }
  }
  return content;
}

std::string launch_id_from_file_name(std::string_view name) {
  if (name.size() >= kIdOffset + kIdLength) {
    std::string_view id = name.substr(kIdOffset, kIdLength);
    if (is_safe_token(id)) return std::string(id);
  }
  return "unknown";
}

std::optional<std::string> json_str_field(const base::Json& record, std::string_view key) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(std::string(key));
  if (it == record.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (!is_safe_token(text)) return std::nullopt;
  return text;
}

}  // namespace diagnostics
