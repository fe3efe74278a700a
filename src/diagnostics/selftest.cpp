#include "diagnostics/selftest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <vector>

#include "base/crypto.h"
#include "base/files.h"
#include "diagnostics/build_info.h"
#include "diagnostics/export_bundle.h"
#include "diagnostics/export_now.h"
#include "diagnostics/folder_listing.h"
#include "diagnostics/journal_start.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/limits.h"
#include "diagnostics/record_line.h"
#include "diagnostics/retention.h"
#include "diagnostics/status.h"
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
// The folder of the journal on which retention is tried, inside the self-test's folder.
constexpr std::string_view kRetentionFolder = "retention";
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
    bool written = record_event(store, kRateProbeKind, {}, false, limit);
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
    if (!record_event(store, kFillKind, {}, false)) ++refused;
  }
  auto back = read_back(store);
  if (!back || back->records.empty() || refused == 0) return false;
  return back->records.size() == DiagnosticsLimits::max_launch_records + 1 &&
         has_kind(back->records.back(), kCappedKind) && count_kind(back->records, kCappedKind) == 1 &&
         back->raw.size() < DiagnosticsLimits::max_launch_bytes;
}

// The snapshot tells what the journal holds: an open file with as many records as read
// back, in this folder.
bool check_status(DiagnosticsStore& store) {
  auto back = read_back(store);
  if (!back) return false;
  DiagnosticsStatus status = diagnostics_status_snapshot(store);
  return status.available && !status.unavailable_reason && status.dir == store.dir->string() &&
         status.launch_file == store.launch_file && status.launch_id == store.launch_id &&
         status.records == back->records.size() + back->malformed_lines && !status.capped &&
         status.launch_files >= 1 && status.total_bytes >= back->raw.size();
}

// A bundle of this journal is written into the folder's own "export" folder, and the
// export is recorded.
bool check_export(DiagnosticsStore& store) {
  auto exported = export_now(store);
  if (!exported) return false;
  std::filesystem::path bundle = exported->path;
  auto info = entry_info(bundle);
  auto back = read_back(store);
  if (!info || !info->regular || info->bytes != exported->bytes || bundle.parent_path() != *store.dir / kExportFolder ||
      exported->launches < 1 || !back || back->records.empty()) {
    return false;
  }
  const base::Json& last = back->records.back();
  return has_kind(last, "diagnostics.exported") && last.value("launches", 0ull) == exported->launches;
}

// Sets a planted file's last write to `days` before now.
bool age_file(const std::filesystem::path& path, int days) {
  struct timespec times[2] = {};
  times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - static_cast<time_t>(days) * 86'400;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// In a journal of its own: a launch file older than 30 days goes, then the oldest until 40
// remain, but never the journal's own file nor that of a launch still running (one held
// here as a running launch holds its own).
bool check_retention(const std::filesystem::path& folder) {
  auto journal = open_launch(folder, build_info(), LaunchFlags{});
  std::filesystem::path launches = folder / kLaunchesFolder;
  std::vector<std::filesystem::path> planted;
  constexpr unsigned kPlanted = 42;  // with the journal's own file, 3 over the limit
  for (unsigned i = 0; i < kPlanted; ++i) {
    base::FileTime started = journal->started_at - static_cast<base::FileTime>(kPlanted - i) * 10'000'000ULL;
    planted.push_back(launches / launch_file_name(started, base::uuid_v4()));
    int fd = ::open(planted.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
  }
  auto running = base::lock_file_shared(planted[0]);
  if (!running || !age_file(planted[1], DiagnosticsLimits::max_age_days + 1)) return false;
  retention_sweep(*journal);

  auto left = list_launch_files(launches);
  auto there = [&](const std::filesystem::path& path) { return entry_info(path).has_value(); };
  auto back = read_back(*journal);
  if (!back || back->records.empty()) return false;
  const base::Json& last = back->records.back();
  return left.size() == DiagnosticsLimits::max_launch_files && there(*journal->dir / kLaunchesFolder / journal->launch_file) &&
         there(planted[0]) && !there(planted[1]) && !there(planted[2]) && !there(planted[3]) && there(planted[4]) &&
         has_kind(last, "diagnostics.retention") && last.value("deleted_files", 0ull) == 3 &&
         last.value("kept_files", 0ull) == DiagnosticsLimits::max_launch_files;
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
    checks["status"] = check_status(*journal);
    checks["exported"] = check_export(*journal);
    checks["retention"] = check_retention(folder / kRetentionFolder);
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
