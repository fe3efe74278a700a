// What the start-up's judgement of the previous launch costs: a launches folder holding
// one full previous launch file of ordinary records in the writer's own form, judged as
// open_launch judges it, and the whole journal open over the same folder.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/clock.h"
#include "diagnostics/build_info.h"
#include "diagnostics/journal_start.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/verdict.h"

namespace {

constexpr const char* kPriorId = "0f8c2a5e-3b1d-4c7a-9e2f-5a6b7c8d9e0f";
constexpr std::size_t kFullFileBytes = 2'097'152;

std::filesystem::path bench_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ov-bench-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  return made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

std::string timestamp(std::uint64_t seq) {
  char ts[40];
  std::snprintf(ts, sizeof ts, "2026-12-01T10:%02u:%02u.%03uZ", unsigned(seq / 60000 % 60), unsigned(seq / 1000 % 60),
                unsigned(seq % 1000));
  return ts;
}

// A previous launch's file of about `bytes`: its start, front-end errors, its clean end.
void plant_prior_launch(const std::filesystem::path& launches, std::size_t bytes) {
  std::filesystem::create_directories(launches);
  std::ofstream file(launches / (std::string("20261201T100000Z-") + kPriorId + ".jsonl"), std::ios::binary);
  std::string id = kPriorId;
  std::uint64_t seq = 1;
  std::string text = "{\"arg_count\":1,\"component\":\"shell\",\"desktop_version\":\"0.1.54\",\"kind\":\"launch.start\","
                     "\"launch_id\":\"" + id + "\",\"pid\":4242,\"seq\":1,\"ts\":\"" + timestamp(seq++) + "\"}\n";
  while (text.size() < bytes) {
    text += "{\"code\":\"type_error\",\"component\":\"frontend\",\"frames\":3,\"kind\":\"frontend.error\","
            "\"launch_id\":\"" + id + "\",\"route\":\"settings\",\"seq\":" + std::to_string(seq) + ",\"ts\":\"" +
            timestamp(seq) + "\"}\n";
    ++seq;
  }
  text += "{\"component\":\"shell\",\"kind\":\"shutdown.completed\",\"launch_id\":\"" + id +
          "\",\"seq\":" + std::to_string(seq) + ",\"ts\":\"" + timestamp(seq) + "\"}\n";
  file << text;
}

struct PlantedFolder {
  std::filesystem::path root = bench_folder();
  PlantedFolder() { plant_prior_launch(root / "launches", kFullFileBytes); }
  ~PlantedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

void BM_JudgeFullPriorLaunch(benchmark::State& state) {
  PlantedFolder folder;
  auto files = diagnostics::list_launch_files(folder.root / "launches");
  for (auto _ : state) {
    auto prior = diagnostics::judge_previous_launch(files, "orvantide-desktop");
    benchmark::DoNotOptimize(prior);
  }
}
BENCHMARK(BM_JudgeFullPriorLaunch)->Unit(benchmark::kMillisecond);

// The journal open as start-up runs it, less the retention thread; each launch's new file
// is removed again so that the same previous launch is judged every time.
void BM_OpenLaunchAfterFullPriorLaunch(benchmark::State& state) {
  PlantedFolder folder;
  const auto& clock = base::system_clock();
  const base::Env env = base::process_env();
  for (auto _ : state) {
    auto store = diagnostics::open_launch(folder.root, diagnostics::build_info(), {}, clock, env);
    benchmark::DoNotOptimize(store);
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove(folder.root / "launches" / store->launch_file, ignored);
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenLaunchAfterFullPriorLaunch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
