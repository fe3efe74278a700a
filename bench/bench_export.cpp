// What an export of the journal costs against the zip tool at level 6 on the same bytes.
// The journal holds ten launch files of 2 MiB of typical records; the bundle takes the
// newest four, which fill its 8 MiB budget. The zip tool compresses the entries of that
// bundle (README, manifest and the same four launch files) from a folder. Both write to a
// temporary folder on the machine's disk; the export also reads, checks and rewrites each
// record and flushes the bundle to disk before it is renamed into place.
#include <zip.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <variant>

#include "base/crypto.h"
#include "base/json.h"
#include "diagnostics/build_info.h"
#include "diagnostics/export_bundle.h"
#include "diagnostics/export_manifest.h"
#include "diagnostics/launch_copy.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/time_forms.h"
#include "port/process.h"

namespace {

constexpr std::size_t kLaunchFiles = 10;
constexpr std::size_t kLaunchFileBytes = 2'097'152;

std::filesystem::path bench_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ov-bench-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (!made) std::abort();
  return made;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A runner health record, the most frequent kind in a long launch.
std::string sample_line(const std::string& launch_id, std::uint64_t seq, base::FileTime ts) {
  base::Json record = {{"component", "runner"},
                       {"kind", "runner.health"},
                       {"launch_id", launch_id},
                       {"seq", seq},
                       {"ts", diagnostics::format_timestamp(ts)},
                       {"ok", seq % 17 != 0},
                       {"status", seq % 17 != 0 ? 200 : 503},
                       {"latency_ms", (seq * 7919) % 800},
                       {"runtime_version", "0.9.12"},
                       {"log_dir", "~/snap/orvantide/common/zyt/logs"}};
  return base::to_compact(record) + "\n";
}

// A launch file of whole lines, as close to 2 MiB as the lines allow.
std::string launch_text(const std::string& launch_id, base::FileTime started) {
  std::string text;
  for (std::uint64_t seq = 1;; ++seq) {
    std::string line = sample_line(launch_id, seq, started + seq * 250'000);
    if (text.size() + line.size() > kLaunchFileBytes) return text;
    text += line;
  }
}

struct ExportBench {
  std::filesystem::path temp = bench_folder();
  std::filesystem::path diag = temp / "diagnostics";
  std::filesystem::path out = temp / "out";
  std::filesystem::path staging = temp / "staging";
  std::uint64_t included_bytes = 0;

  ExportBench() {
    base::FileTime started = base::now_filetime() - kLaunchFiles * 36'000'000'000ULL;
    for (std::size_t i = 0; i < kLaunchFiles; ++i, started += 36'000'000'000ULL) {
      std::string id = base::uuid_v4();
      write_file(diag / "launches" / diagnostics::launch_file_name(started, id), launch_text(id, started));
    }
    std::filesystem::create_directories(out);
    stage_entries(export_once());
  }
  ~ExportBench() {
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
  }

  std::filesystem::path export_once() {
    auto result = diagnostics::build_export_bundle(diag, diagnostics::build_info(), std::nullopt, {}, out, std::nullopt);
    if (!result) std::abort();
    return result->path;
  }

  // The bundle's entries as files, for the zip tool.
  void stage_entries(const std::filesystem::path& bundle) {
    int error = 0;
    zip_t* archive = zip_open(bundle.c_str(), ZIP_RDONLY, &error);
    if (!archive) std::abort();
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
      zip_stat_t stat;
      zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
      std::string bytes(stat.size, '\0');
      zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
      zip_fread(file, bytes.data(), stat.size);
      zip_fclose(file);
      write_file(staging / stat.name, bytes);
      if (std::string_view(stat.name).starts_with("launches/")) included_bytes += bytes.size();
    }
    zip_close(archive);
    std::filesystem::remove(bundle);
  }
};

ExportBench& bench() {
  static ExportBench shared;
  return shared;
}

void BM_ExportBundle(benchmark::State& state) {
  ExportBench& b = bench();
  std::uint64_t bundle_bytes = 0;
  for (auto _ : state) {
    auto bundle = b.export_once();
    state.PauseTiming();
    bundle_bytes = std::filesystem::file_size(bundle);
    std::filesystem::remove(bundle);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.included_bytes));
  state.counters["bundle_bytes"] = static_cast<double>(bundle_bytes);
  state.counters["launch_bytes"] = static_cast<double>(b.included_bytes);
}
BENCHMARK(BM_ExportBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipToolLevel6(benchmark::State& state) {
  ExportBench& b = bench();
  std::filesystem::path archive = b.out / "tool.zip";
  port::SpawnRequest request;
  request.program = "/usr/bin/zip";
  request.arguments = {"-6", "-q", "-X", "-r", archive.string(), "README.txt", "manifest.json", "launches"};
  request.working_folder = b.staging;
  std::uint64_t archive_bytes = 0;
  for (auto _ : state) {
    auto spawned = port::spawn_process(request);
    if (!std::holds_alternative<port::Spawned>(spawned)) {
      state.SkipWithError("zip could not be started");
      return;
    }
    auto status = port::wait_exit(*std::get<port::Spawned>(spawned).child);
    if (!status || status->code != 0) {
      state.SkipWithError("zip failed");
      return;
    }
    state.PauseTiming();
    archive_bytes = std::filesystem::file_size(archive);
    std::filesystem::remove(archive);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.included_bytes));
  state.counters["bundle_bytes"] = static_cast<double>(archive_bytes);
}
BENCHMARK(BM_ZipToolLevel6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the export's time: reading one 2 MiB launch file back as records or as its
// copy, and preparing the four included files (read, rewrite, deflate), which run in
// parallel.
void BM_ReadLaunchFile(benchmark::State& state) {
  auto files = diagnostics::list_launch_files(bench().diag / "launches");
  for (auto _ : state) benchmark::DoNotOptimize(diagnostics::read_launch_file(files.back().path));
}
BENCHMARK(BM_ReadLaunchFile)->Unit(benchmark::kMillisecond);

// The export's own reading of the same file: its copy text and manifest summary.
void BM_ReadLaunchCopy(benchmark::State& state) {
  auto files = diagnostics::list_launch_files(bench().diag / "launches");
  for (auto _ : state) benchmark::DoNotOptimize(diagnostics::read_launch_copy(files.back().path));
}
BENCHMARK(BM_ReadLaunchCopy)->Unit(benchmark::kMillisecond);

void BM_SelectLaunches(benchmark::State& state) {
  auto files = diagnostics::list_launch_files(bench().diag / "launches");
  for (auto _ : state) benchmark::DoNotOptimize(diagnostics::select_launches(files));
}
BENCHMARK(BM_SelectLaunches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
