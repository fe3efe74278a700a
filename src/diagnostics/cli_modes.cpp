/*
 * Runs the self-test or the export from the command line and turns the outcome into an exit code.
 * The self-test folder must pass a chain of refusals before anything is written to it, while the
 * export first finds the live folder and then reports what the bundle builder returned. Both leave
 * their detail through the same best-effort writer, and both turn an exception into their general
 * failure code.
 */
#include "diagnostics/cli_modes.h"

#include <algorithm>
#include <system_error>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "diagnostics/build_info.h"
#include "diagnostics/export_bundle.h"
#include "diagnostics/folder_listing.h"
#include "diagnostics/journal_start.h"
#include "diagnostics/selftest.h"
#include "diagnostics/time_forms.h"

namespace diagnostics {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";

// The folder as text for the overlap check: U+FFFD for invalid sequences, "/" for "\",
// ASCII letters lowered; nothing resolved.
std::string comparable_text(const std::filesystem::path& folder) {
  std::string text = base::utf8_lossy(folder.native());
  std::replace(text.begin(), text.end(), '\\', '/');
  return base::ascii_lower(text);
}

// The added slash keeps siblings apart: "/data/diag/x" lies within "/data/diag", but "/data/diag2"
// does not.
bool text_within(const std::string& inner, const std::string& outer) {
  return inner == outer || inner.starts_with(outer + "/");
}

// Absolute, with "." and ".." folded and no trailing separator.
std::filesystem::path normalised(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  // When no absolute form can be had, the folder is folded as given. Folding leaves "/a/b/" with
  // an empty file name, which the loop strips to "/a/b"; the root itself is kept.
  std::filesystem::path out = (error ? folder : absolute).lexically_normal();
  while (!out.empty() && out.filename().empty() && out != out.root_path()) out = out.parent_path();
  return out;
}

// The normalised form with the links of its existing part resolved.
std::filesystem::path resolved(const std::filesystem::path& folder) {
  std::error_code error;
  // The weak form accepts a path whose last parts don't exist yet, as is usual for a fresh
  // self-test folder.
  std::filesystem::path out = std::filesystem::weakly_canonical(normalised(folder), error);
  return error ? normalised(folder) : normalised(out);
}

// Compares whole components: outer holds inner when the mismatch comes only after outer's last
// part, so equal paths count too.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

bool overlap(const auto& a, const auto& b, auto within) { return within(a, b) || within(b, a); }

// Best effort: the exit code tells the outcome whether or not the file could be written.
void write_best_effort(const std::filesystem::path& folder, std::string_view name, const base::Json& value) {
  std::filesystem::path target = folder / name;
  std::filesystem::path temp = target;
  temp += kTempSuffix;
  (void)base::replace_file(target, temp, base::to_pretty(value));
}

base::Json export_summary(const base::Result<ExportResult>& result, const base::Clock& clock) {
  if (!result) {
    return {{"code", result.error()}, {"exported_at", format_timestamp(clock.wall())}, {"ok", false}};
  }
  return {{"bytes", result->bytes},
          {"exported_at", result->exported_at},
          {"launches", result->launches},
          {"ok", true},
          {"path", result->path}};
}

}  // namespace

// One match out of three is enough to refuse. The text form catches differences of case, the
// normalised form catches relative paths and "..", and the resolved form catches links.
bool overlaps_live_folder(const std::filesystem::path& selftest_folder, const std::filesystem::path& live_folder) {
  return overlap(comparable_text(selftest_folder), comparable_text(live_folder), text_within) ||
         overlap(normalised(selftest_folder), normalised(live_folder), path_within) ||
         overlap(resolved(selftest_folder), resolved(live_folder), path_within);
}

int run_selftest_mode(const std::optional<std::string>& folder_argument, const base::Env& env) try {
  if (!folder_argument) return kSelftestNoFolder;
  std::filesystem::path folder = *folder_argument;
  // Tested before existence, so naming the live folder gives 3 even though that folder exists.
  if (auto live = diagnostics_dir(env); live && overlaps_live_folder(folder, *live)) return kSelftestOverlapsLive;
  if (entry_info(folder).has_value()) return kSelftestPathExists;
  base::Json reply = run_selftest(folder);
  // Returns before the receipt is written, so a folder the self-test refused gets no file from
  // this run.
  if (reply.value("error", "") == kRefusedExistingPath) return kSelftestPathExists;
  write_best_effort(folder, kSelftestReceiptFile, reply);
  // A reply with no "ok", or with anything but true there, counts as a failure.
  auto ok = reply.find("ok");
  return ok != reply.end() && *ok == true ? kSelftestPassed : kSelftestFailed;
} catch (...) {
  return kSelftestFailed;
}

int run_export_mode(const std::optional<std::string>& output_argument, const base::Env& env,
                    const base::Clock& clock) try {
  std::optional<std::filesystem::path> output_dir;
  if (output_argument) output_dir = *output_argument;
  auto live = diagnostics_dir(env);
  if (!live) return kExportNoDiagnosticsDir;
  // The same choice the bundle builder makes, so the summary lands beside the bundle.
  std::filesystem::path summary_folder = output_dir ? *output_dir : *live / kExportFolder;
  auto result = build_export_bundle(*live, build_info(), std::nullopt, {}, output_dir, user_profile_dir(env), clock);
  // The builder can fail before it creates the folder; making it here still gives the failure
  // summary a place.
  std::error_code ignored;
  std::filesystem::create_directories(summary_folder, ignored);
  write_best_effort(summary_folder, kLastExportFile, export_summary(result, clock));
  return result ? kExportWritten : kExportFailed;
} catch (...) {
  return kExportFailed;
}

}  // namespace diagnostics
