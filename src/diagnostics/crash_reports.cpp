/*
 * Finds the webview's crash dumps and describes them without opening them. A scan derives the
 * crash folder from the data folder, sorts its entries into dumps and other files, and keeps the
 * newest dumps up to the caller's limit. The JSON builders then turn that scan into record fields,
 * with a limit of their own on the references listed.
 */
#include "diagnostics/crash_reports.h"

#include <algorithm>

#include "base/text.h"
#include "diagnostics/folder_listing.h"
#include "diagnostics/guards.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/time_forms.h"

namespace diagnostics {
namespace {

constexpr std::string_view kDumpExtension = ".dmp";
constexpr std::size_t kDumpNameBytes = 40;
constexpr std::size_t kReferencesInRecord = 10;
constexpr std::string_view kCrashSource = "webview2_crashpad";

bool is_hex_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

}  // namespace

std::optional<std::filesystem::path> crash_folder(const std::filesystem::path& data_folder) {
  std::filesystem::path folder = data_folder;
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();  // "a/b/" is "a/b"
  if (!folder.has_relative_path()) return std::nullopt;  // a root has no parent
  std::filesystem::path parent = folder.parent_path();
  // A bare relative name such as "diag" has an empty parent, so there is no folder to look beside.
  if (parent.empty()) return std::nullopt;
  return parent / "EBWebView" / "Crashpad" / "reports";
}

bool is_crash_dump_name(std::string_view name) {
  // 40 bytes are 36 for the identifier and 4 for ".dmp"; this test also keeps the range on the
  // next line inside the name.
  if (name.size() != kDumpNameBytes || !name.ends_with(kDumpExtension)) return false;
  return std::all_of(name.begin(), name.begin() + 36, is_hex_or_hyphen) && is_safe_token(name);
}

CrashScan scan_crash_reports(const std::filesystem::path& data_folder,
                             const std::optional<std::filesystem::path>& user_profile, std::size_t limit) {
  CrashScan scan;
  auto folder = crash_folder(data_folder);
  // The scan goes back with its defaults: dir "unknown" and not present.
  if (!folder) return scan;
  std::optional<std::string> profile;
  if (user_profile) profile = user_profile->string();
  scan.dir = redact_path(folder->string(), profile);
  scan.dir_present = visit_folder_entries(*folder, kMaxListedEntries, [&](const std::string& raw) {
    auto info = entry_info(*folder / raw);
    // Folders, links and entries that can't be examined count neither as dumps nor as other files.
    if (!info || info->folder_or_link) return;
    std::string name = base::utf8_lossy(raw);
    if (!is_crash_dump_name(name)) {
      ++scan.other_files;
      return;
    }
    // Counted before the list is cut, so the total can exceed the references kept.
    ++scan.total;
    scan.refs.push_back({std::move(name), info->bytes, info->modified});
  });
  // Sorting must come before the cut, or newer dumps could be dropped; equal times keep their
  // listing order.
  std::stable_sort(scan.refs.begin(), scan.refs.end(),
                   [](const CrashReference& a, const CrashReference& b) { return a.modified > b.modified; });
  if (scan.refs.size() > limit) scan.refs.resize(limit);
  return scan;
}

base::Json crash_references_json(const std::vector<CrashReference>& refs, std::size_t count, std::size_t limit) {
  base::Json out = base::Json::array();
  // The list's own size is part of the minimum, so the loop can't run past it: count 20, limit 10
  // and 7 references give 7.
  std::size_t shown = std::min({count, limit, refs.size()});
  for (std::size_t i = 0; i < shown; ++i) {
    out.push_back({{"name", refs[i].name}, {"bytes", refs[i].bytes}, {"modified", format_timestamp(refs[i].modified)}});
  }
  return out;
}

base::Json crash_references_fields(const CrashScan& scan) {
  return {{"source", kCrashSource},
          {"dir", scan.dir},
          {"dir_present", scan.dir_present},
          {"total", scan.total},
          {"other_files", scan.other_files},
          {"newest", crash_references_json(scan.refs, scan.refs.size(), kReferencesInRecord)}};
}

}  // namespace diagnostics
