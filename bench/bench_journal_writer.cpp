// What one record costs against the system call it cannot avoid: an ordinary record
// against a bare write() of the same line, and a critical record against write() plus
// fdatasync(). The files go to a temporary folder on the machine's disk.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/files.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/record_line.h"
#include "diagnostics/store.h"
#include "diagnostics/writer.h"

namespace {

// Truncate the file this often, so it stays far below the launch file's cap.
constexpr std::int64_t kRecordsPerFile = 2000;

std::filesystem::path bench_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ov-bench-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  return made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

struct BenchJournal {
  std::filesystem::path folder = bench_folder();
  std::shared_ptr<diagnostics::DiagnosticsStore> store = std::make_shared<diagnostics::DiagnosticsStore>();

  BenchJournal() {
    store->launch_id = base::uuid_v4();
    store->launch_file = diagnostics::launch_file_name(base::now_filetime(), store->launch_id);
    store->writer.file = ::open((folder / store->launch_file).c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    store->writer.available = store->writer.file >= 0;
  }
  ~BenchJournal() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Empties the file and the writer's counters.
  void restart() {
    if (::ftruncate(store->writer.file, 0) != 0) std::abort();
    store->writer.bytes = 0;
    store->writer.records = 0;
  }

  // The line the writer puts in the file for one sample record.
  std::string sample_line();
};

// A typical record: a few codes, a count, a flag and a redacted path, as a caller writes it.
constexpr const char* kSampleKind = "shell.window_hidden";
bool record_sample(diagnostics::DiagnosticsStore& store, bool critical) {
  return diagnostics::record_event(
      store, kSampleKind,
      {{"reason", "close_to_tray"}, {"visible", true}, {"windows", 2}, {"exe_dir", "~/AppData/Local/Orvantide"}},
      critical);
}

// The same fields as a JSON object, as a caller that builds them beforehand hands them over.
base::Json sample_fields() {
  return {{"reason", "close_to_tray"}, {"visible", true}, {"windows", 2}, {"exe_dir", "~/AppData/Local/Orvantide"}};
}

std::string BenchJournal::sample_line() {
  restart();
  record_sample(*store, false);
  auto text = base::read_file(folder / store->launch_file);
  restart();
  return text ? *text : std::string();
}

// The fields of the next kRecordsPerFile records, built while the clock is stopped: what
// is measured is the record's way into the file, not the caller building its fields.
struct PreparedFields {
  std::vector<base::Json> batch;
  std::size_t next = 0;

  void refill() {
    batch.assign(kRecordsPerFile, sample_fields());
    next = 0;
  }
  base::Json take() { return std::move(batch[next++]); }
};

void restart_every_file(benchmark::State& state, BenchJournal& journal, std::int64_t& written,
                        PreparedFields* fields = nullptr) {
  if (++written % kRecordsPerFile != 0) return;
  state.PauseTiming();
  journal.restart();
  if (fields) fields->refill();
  state.ResumeTiming();
}

// The record's fields are a braced list made in the timed loop.
void run_record(benchmark::State& state, bool critical) {
  BenchJournal journal;
  std::int64_t written = 0;
  for (auto _ : state) {
    if (!record_sample(*journal.store, critical)) {
      state.SkipWithError("record dropped");
      break;
    }
    restart_every_file(state, journal, written);
  }
  state.counters["line_bytes"] = static_cast<double>(journal.sample_line().size());
}

void run_bare_write(benchmark::State& state, bool flush) {
  BenchJournal journal;
  const std::string line = journal.sample_line();
  int fd = journal.store->writer.file;
  std::int64_t written = 0;
  for (auto _ : state) {
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("write failed");
      break;
    }
    if (flush) ::fdatasync(fd);
    restart_every_file(state, journal, written);
  }
  state.counters["line_bytes"] = static_cast<double>(line.size());
}

void BM_RecordEvent(benchmark::State& state) { run_record(state, false); }
// Runs `step` on the next prepared JSON fields once an iteration; a false from it ends the
// run as dropped.
template <typename Step>
void run_with_prepared_fields(benchmark::State& state, Step step) {
  BenchJournal journal;
  PreparedFields fields;
  fields.refill();
  std::int64_t written = 0;
  for (auto _ : state) {
    if (!step(journal, fields.take())) {
      state.SkipWithError("record dropped");
      break;
    }
    restart_every_file(state, journal, written, &fields);
  }
}

// For scale: the sample's fields as a JSON object the caller built beforehand.
void BM_RecordEventJsonFields(benchmark::State& state) {
  run_with_prepared_fields(state, [](BenchJournal& journal, base::Json fields) {
    return diagnostics::record_event(*journal.store, kSampleKind, std::move(fields), false);
  });
}
// For scale: what such a caller pays to build the JSON object.
void BM_BuildSampleFields(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sample_fields());
}
// For scale: the record's own work, the line made from the same prepared JSON fields but
// not written.
void BM_RecordLineOnly(benchmark::State& state) {
  run_with_prepared_fields(state, [](BenchJournal& journal, base::Json fields) {
    diagnostics::RecordText room;
    std::string_view line =
        diagnostics::validate_record(journal.store->writer, journal.store->launch_id, journal.store->clock.wall(),
                                     kSampleKind, std::move(fields), room);
    benchmark::DoNotOptimize(line.data());
    return true;
  });
}
void BM_BareWrite(benchmark::State& state) { run_bare_write(state, false); }
void BM_RecordCritical(benchmark::State& state) { run_record(state, true); }
void BM_WriteAndFdatasync(benchmark::State& state) { run_bare_write(state, true); }

BENCHMARK(BM_RecordEvent);
BENCHMARK(BM_BareWrite);
BENCHMARK(BM_RecordEventJsonFields);
BENCHMARK(BM_RecordCritical);
BENCHMARK(BM_WriteAndFdatasync);
BENCHMARK(BM_BuildSampleFields);
BENCHMARK(BM_RecordLineOnly);

}  // namespace

BENCHMARK_MAIN();
