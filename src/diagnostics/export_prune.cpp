/*
 * Collects the names in a folder that look like bundles, sorts them and deletes from the oldest
 * end until the allowed number is left.
 */
#include "diagnostics/export_prune.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "diagnostics/folder_listing.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/limits.h"

namespace diagnostics {

std::optional<std::filesystem::path> export_bundle_entry(const std::filesystem::path& folder,
                                                         std::string_view raw_name) {
  // The lossy text serves just the comparisons; the returned path is built from the raw bytes, so
  // it names the real file even when the name isn't valid UTF-8.
  std::string name = base::utf8_lossy(raw_name);
  static const std::string partial_ending = std::string(kBundleExtension) + std::string(kPartialSuffix);
  if (name.size() < kBundlePrefix.size() || !name.starts_with(kBundlePrefix)) return std::nullopt;
  if (!name.ends_with(kBundleExtension) && !name.ends_with(partial_ending)) return std::nullopt;
  return folder / std::string(raw_name);
}

void prune_export_bundles(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& spared) {
  std::vector<std::filesystem::path> bundles;
  visit_folder_entries(folder, kMaxListedEntries, [&](const std::string& raw) {
    if (auto path = export_bundle_entry(folder, raw)) bundles.push_back(std::move(*path));
  });
  // Byte order of the names: later seconds sort later.
  std::sort(bundles.begin(), bundles.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });
  std::size_t left = bundles.size();
  for (const auto& path : bundles) {
    if (left <= DiagnosticsLimits::export_max_bundles) break;
    // Spared and locked bundles are passed over without lowering left, so newer ones go in their
    // place. With 7 bundles and the oldest locked, the second and third are deleted, which brings
    // left from 7 to 5.
    if (spared && path.filename() == spared->filename()) continue;
    if (base::remove_unless_locked(path) == base::RemoveOutcome::in_use) continue;
    --left;  // a failed deletion is ignored: the file counts as removed
  }
}

}  // namespace diagnostics
