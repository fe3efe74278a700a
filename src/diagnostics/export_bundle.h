#pragma once
// The export bundle: one ZIP file for support with a README, a manifest and copies of the
// newest launch files. It stays on this computer. Failures are short codes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/files.h"
#include "base/result.h"
#include "diagnostics/build_info.h"

namespace diagnostics {

inline constexpr std::string_view kExportFolder = "export";
inline constexpr std::string_view kManifestRejected = "manifest_rejected";
// The highest counter a bundle name gets within one second.
inline constexpr unsigned kMaxBundleCounter = 99;

// The outcome of a written bundle; also the key order of the export reply.
struct ExportResult {
  std::string path;                 // the bundle's full path
  std::uint64_t bytes = 0;          // its size on disk; 0 when it can't be read back
  std::uint64_t launches = 0;       // launch files included
  std::uint64_t dropped_lines = 0;  // malformed lines left out of their copies
  std::string exported_at;          // the export time, record time form
  // Keeps the bundle from the prune of any other export for as long as the result is
  // held, so that what the result names is there while it is reported.
  std::shared_ptr<const base::FileLock> hold;
};

// Writes a bundle of the journal in `diag_dir` into `output_dir`, or into the "export"
// folder of `diag_dir` (which is then pruned to the 5 newest bundles). Records nothing.
// The error is the failure code: "manifest_rejected", "zip_failed" or an io code.
base::Result<ExportResult> build_export_bundle(const std::filesystem::path& diag_dir, const BuildInfo& build,
                                               std::optional<std::string_view> launch_id,
                                               const std::map<std::string, std::string>& hooks,
                                               const std::optional<std::filesystem::path>& output_dir,
                                               const std::optional<std::filesystem::path>& user_profile,
                                               const base::Clock& clock = base::system_clock());

// "orvantide-diagnostics-<stamp>.zip" for counter 0, else "...-<stamp>-<counter>.zip".
std::string bundle_file_name(std::string_view stamp, unsigned counter);

// Moves the finished `partial` file to the first bundle name from `counter` on that no
// file holds, never replacing one. The error is an io code ("already_exists" when every
// name up to the highest counter is taken).
base::Result<std::filesystem::path> place_bundle(const std::filesystem::path& partial,
                                                 const std::filesystem::path& folder, std::string_view stamp,
                                                 unsigned counter);

}  // namespace diagnostics
