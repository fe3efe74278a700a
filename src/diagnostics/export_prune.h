#pragma once
// Pruning of the default export folder: only the newest bundles stay.
#include <filesystem>
#include <optional>
#include <string_view>

namespace diagnostics {

inline constexpr std::string_view kBundlePrefix = "orvantide-diagnostics-";
inline constexpr std::string_view kBundleExtension = ".zip";
inline constexpr std::string_view kPartialSuffix = ".partial";

// The entry's path when its name looks like a bundle or a bundle's partial file:
// "orvantide-diagnostics-" and then a name ending in ".zip" or ".zip.partial". The entry's
// type is not looked at.
std::optional<std::filesystem::path> export_bundle_entry(const std::filesystem::path& folder,
                                                         std::string_view raw_name);

// Keeps the 5 bundles with the greatest names in the folder (newest last) and deletes the
// others, partial files counted as bundles. The `spared` bundle (the one just written) is
// always among the 5, and so is every bundle another export still holds (being written or
// being reported). Looks at no more than 2000 entries; fails silently.
void prune_export_bundles(const std::filesystem::path& folder,
                          const std::optional<std::filesystem::path>& spared = std::nullopt);

}  // namespace diagnostics
