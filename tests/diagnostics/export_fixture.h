#pragma once
// A journal folder to export from, on a manual clock, and the means to make the bundle's
// writes fail.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "diagnostics/build_info.h"
#include "diagnostics/export_bundle.h"
#include "support/temp_dir.h"

namespace diagnostics_testing {

inline const diagnostics::BuildInfo kExportBuild{"0.1.54", "0123456789ab", "linux-x86_64", "release"};
// The compact form of kSampleTime: the stamp of a bundle exported then.
inline constexpr const char* kSampleStamp = "20260304T050607Z";

struct ExportFixture {
  testing_support::TempDir temp;
  base::ManualClock manual;
  std::filesystem::path diag = temp / "data" / "diagnostics";
  std::filesystem::path launches = diag / "launches";
  std::filesystem::path export_folder = diag / "export";

  ExportFixture();

  // A launch file `seconds` after the sample time (so later ones are newer), named from `n`.
  std::filesystem::path launch(int seconds, unsigned n, const std::vector<std::string>& lines);
  // A launch file of `bytes` blank lines: that listed size, and no records.
  std::filesystem::path blank_launch(int seconds, unsigned n, std::uint64_t bytes);

  base::Result<diagnostics::ExportResult> run(const std::optional<std::filesystem::path>& output_dir = std::nullopt,
                                              const std::map<std::string, std::string>& hooks = {});
};

// The file names in a folder, sorted; empty when it doesn't exist.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// While alive, writes past `bytes` into any file fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();

 private:
  struct rlimit previous_ {};
  void (*previous_signal_)(int) = nullptr;
};

// `count` records of incompressible tokens, about `count` * 130 bytes.
std::vector<std::string> noisy_records(std::size_t count);

}  // namespace diagnostics_testing
