#include "diagnostics/selftest.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "diagnostics/build_info.h"
#include "diagnostics/folder_listing.h"
#include "diagnostics/journal_start.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/limits.h"
#include "diagnostics/record_line.h"
#include "diagnostics/writer.h"

namespace diagnostics {
namespace {

constexpr int kReceiptFormat = 1;
constexpr std::string_view kFreeTextKind = "selftest.free_text";
constexpr std::string_view kRateProbeKind = "selftest.rate_probe";
constexpr std::string_view kFillKind = "selftest.fill";
// Lives for the whole process, as rate-limit sources must.
constexpr std::string_view kRateSource = "selftest";
constexpr std::uint32_t kRateLimit = 3;
// A text no record may carry: it has blanks, so it is neither a token nor a path.
constexpr std::string_view kFreeText = "free text that must never reach the file";

struct Readback {
  std::vector<base::Json> records;
  std::uint64_t malformed_lines = 0;
  std::string raw;
};

std::optional<Readback> read_back(const DiagnosticsStore& store) {
  if (!store.dir) return std::nullopt;
  std::filesystem::path file = *store.dir / kLaunchesFolder / store.launch_file;
  auto content = read_launch_file(file);
  auto raw = base::read_file(file);
  if (!content || !raw) return std::nullopt;
  return Readback{std::move(content->records), content->malformed_lines, std::move(*raw)};
}

bool has_kind(const base::Json& record, std::string_view kind) { return record.value("kind", "") == kind; }

std::size_t count_kind(const std::vector<base::Json>& records, std::string_view kind) {
  std::size_t count = 0;
  for (const auto& record : records) count += has_kind(record, kind) ? 1 : 0;
  return count;
}

// A record with free text is written as a rejection marker, and the text is not in the file.
bool check_rejects_free_text(DiagnosticsStore& store) {
  if (!record_event(store, kFreeTextKind, {{"detail", kFreeText}}, false)) return false;
  auto back = read_back(store);
  if (!back || back->records.empty() || back->raw.find(kFreeText) != std::string::npos) return false;
  const base::Json& last = back->records.back();
  return has_kind(last, kRejectedRecordKind) && last.value("reason", "") == "free_text" &&
         last.value("rejected_kind", "") == kFreeTextKind;
}

// Exactly the limit of a source's records are written, then one marker, then nothing.
bool check_rate_limit(DiagnosticsStore& store) {
  RateLimit limit{kRateSource, kRateLimit};
  for (std::uint32_t i = 0; i < kRateLimit + 2; ++i) {
    bool written = record_event(store, kRateProbeKind, base::Json::object(), false, limit);
    if (written != (i < kRateLimit)) return false;
  }
  auto back = read_back(store);
  if (!back) return false;
  std::vector<base::Json> markers;
  for (const auto& record : back->records) {
    if (has_kind(record, kRateLimitedKind)) markers.push_back(record);
  }
  return count_kind(back->records, kRateProbeKind) == kRateLimit && markers.size() == 1 &&
         markers[0].value("source", "") == kRateSource && markers[0].value("limit", 0u) == kRateLimit;
}

// Every line reads back as a record of this launch, numbered 1, 2, 3 ... without a gap.
bool check_read_back(const DiagnosticsStore& store) {
  auto back = read_back(store);
  if (!back || back->malformed_lines != 0 || back->records.empty()) return false;
  std::uint64_t expected_seq = 1;
  for (const auto& record : back->records) {
    if (record.value("seq", 0ull) != expected_seq++ || record.value("launch_id", "") != store.launch_id) return false;
  }
  return count_kind(back->records, kRejectedRecordKind) == 1 && count_kind(back->records, kRateProbeKind) == kRateLimit;
}

// A launch file stops at its line cap with one capped marker; later records are dropped.
bool check_cap(DiagnosticsStore& store) {
  const std::uint64_t attempts = DiagnosticsLimits::max_launch_records + 2;
  std::uint64_t refused = 0;
  for (std::uint64_t i = 0; i < attempts; ++i) {
    if (!record_event(store, kFillKind, base::Json::object(), false)) ++refused;
  }
  auto back = read_back(store);
  if (!back || back->records.empty() || refused == 0) return false;
  return back->records.size() == DiagnosticsLimits::max_launch_records + 1 &&
         has_kind(back->records.back(), kCappedKind) && count_kind(back->records, kCappedKind) == 1 &&
         back->raw.size() < DiagnosticsLimits::max_launch_bytes;
}

base::Json refusal(std::string_view code) { return {{"error", code}, {"ok", false}}; }

// Creates the folder itself, with missing parents; none on success, else the refusal code.
std::optional<std::string_view> create_selftest_folder(const std::filesystem::path& folder) {
  if (entry_info(folder)) return kRefusedExistingPath;
  std::filesystem::path parent = folder.parent_path();
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  if (::mkdir(folder.c_str(), 0755) == 0) return std::nullopt;
  return errno == EEXIST ? kRefusedExistingPath : kCannotCreateDir;
}

}  // namespace

base::Json run_selftest(const std::filesystem::path& folder) {
  if (auto refused = create_selftest_folder(folder)) return refusal(*refused);
  base::Json checks = base::Json::object();
  try {
    auto journal = open_launch(folder, build_info(), LaunchFlags{});
    checks["rejects_free_text"] = check_rejects_free_text(*journal);
    checks["rate_limited"] = check_rate_limit(*journal);
    checks["read_back"] = check_read_back(*journal);
    // The cap fills a launch file of its own, so it comes last and leaves the first alone.
    auto filled = open_launch(folder, build_info(), LaunchFlags{});
    checks["capped"] = check_cap(*filled);
  } catch (...) {
    checks["completed"] = false;
  }
  bool ok = !checks.empty();
  for (const auto& [name, passed] : checks.items()) ok = ok && passed == true;
  return {{"checks", std::move(checks)}, {"format", kReceiptFormat}, {"ok", ok}};
}

}  // namespace diagnostics
