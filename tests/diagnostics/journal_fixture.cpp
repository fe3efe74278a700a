/*
 * Gives tests a journal store wired by hand, so that they control its time, id and folder. The
 * store appends to a launch file in a temporary folder, and the same file is read back as lines or
 * parsed records. Other helpers forge the files and file times that an earlier launch would have
 * left.
 */
#include "journal_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <sstream>

#include <cstdio>

#include "diagnostics/launch_files.h"
#include "port/headless/process_probe_script.h"

namespace diagnostics_testing {

TestJournal::TestJournal() {
  manual.wall_time = kSampleTime;
  store = std::make_shared<diagnostics::DiagnosticsStore>();
  store->launch_id = kSampleId;
  store->launch_file = diagnostics::launch_file_name(kSampleTime, kSampleId);
  store->dir = temp.path();
  store->started_at = kSampleTime;
  store->clock = manual.clock();
  store->opened = store->clock.monotonic();
  std::filesystem::create_directories(temp / "launches");
  file = temp.path() / "launches" / store->launch_file;
  // O_EXCL makes the open fail if the file exists already, and the folder has to be created first.
  // A failed open leaves the writer unavailable.
  store->writer.file = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  store->writer.available = store->writer.file >= 0;
}

std::vector<std::string> TestJournal::lines() const {
  std::vector<std::string> out;
  std::istringstream in(testing_support::read_text(file));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<base::Json> TestJournal::records() const {
  std::vector<base::Json> out;
  for (const auto& line : lines()) out.push_back(base::Json::parse(line));
  return out;
}

ProcessScriptReset::~ProcessScriptReset() { port::headless::reset_process_script(); }

void set_modified(const std::filesystem::path& path, base::FileTime time) {
  auto since_epoch = static_cast<std::int64_t>(time) - static_cast<std::int64_t>(base::kUnixEpochFileTime);
  std::int64_t seconds = since_epoch / 10'000'000;
  std::int64_t ticks = since_epoch % 10'000'000;
  // Division rounds toward zero, but a timespec needs nanoseconds from 0 up. One tick before 1970
  // gives second 0 and tick -1, which becomes second -1 and tick 9,999,999.
  if (ticks < 0) {
    ticks += 10'000'000;
    --seconds;
  }
  struct timespec times[2] = {{static_cast<time_t>(seconds), static_cast<long>(ticks * 100)},
                              {static_cast<time_t>(seconds), static_cast<long>(ticks * 100)}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string launch_name(base::FileTime started_at, unsigned n) {
  char id[40];
  // The id takes 36 characters and the terminator; 1 gives "00000001-0000-4000-8000-000000000000".
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", n);
  return diagnostics::launch_file_name(started_at, id);
}

std::filesystem::path write_launch_file(const std::filesystem::path& folder, const std::string& name,
                                        const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  testing_support::write_text(folder / name, text);
  return folder / name;
}

}  // namespace diagnostics_testing
