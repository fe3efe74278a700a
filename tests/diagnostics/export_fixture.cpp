/*
 * Sets up a temporary diagnostics folder, fills it with launch files and runs the bundle export
 * over it with a fixed build, a hand-set clock and the fixture's own temp root. Launch files must
 * be written before `run`, which passes the folder on and returns the exporter's result unchanged.
 * The free helpers serve other tests too: a sorted folder listing, a scoped file-size limit and
 * records that hardly compress.
 */
#include "export_fixture.h"

#include <unistd.h>

#include <algorithm>

#include "base/crypto.h"
#include "journal_fixture.h"

namespace diagnostics_testing {

ExportFixture::ExportFixture() {
  manual.wall_time = kSampleTime;
  std::filesystem::create_directories(diag);
}

std::filesystem::path ExportFixture::launch(int seconds, unsigned n, const std::vector<std::string>& lines) {
  std::filesystem::create_directories(launches);
  // One second is 10,000,000 units of the clock. A negative `seconds` wraps in the unsigned
  // product and again in the sum, so -1 still lands 10,000,000 units earlier.
  return write_launch_file(launches, launch_name(kSampleTime + seconds * 10'000'000ULL, n), lines);
}

std::filesystem::path ExportFixture::blank_launch(int seconds, unsigned n, std::uint64_t bytes) {
  std::filesystem::create_directories(launches);
  auto path = launches / launch_name(kSampleTime + seconds * 10'000'000ULL, n);
  testing_support::write_text(path, std::string(bytes, '\n'));
  return path;
}

base::Result<diagnostics::ExportResult> ExportFixture::run(const std::optional<std::filesystem::path>& output_dir,
                                                           const std::map<std::string, std::string>& hooks) {
  return diagnostics::build_export_bundle(diag, kExportBuild, std::nullopt, hooks, output_dir, temp.path(),
                                          manual.clock());
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code the iterator of a missing folder equals the end iterator instead of
  // throwing. Directory order is unspecified, hence the sort.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  // SIGXFSZ ends the process by default; ignored, it lets the oversized write return an error, so
  // it must be ignored before the limit drops.
  previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &previous_);
  struct rlimit limited = previous_;
  // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft one
  // again without privileges.
  limited.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &previous_);
  std::signal(SIGXFSZ, previous_signal_);
}

std::vector<std::string> noisy_records(std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    // Each record carries 32 random bytes as 64 hex digits, and compression can't get below those
    // 32 bytes: 2000 records keep about 64,000 bytes of noise alone.
    std::string noise(32, '\0');
    base::random_bytes(noise.data(), noise.size());
    lines.push_back("{\"kind\":\"test.noise\",\"value\":\"" + base::hex_lower(noise) + "\",\"seq\":" +
                    std::to_string(i + 1) + "}");
  }
  return lines;
}

}  // namespace diagnostics_testing
