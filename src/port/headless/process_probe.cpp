/*
 * Answers which executable this process and others run from, using values a test has scripted. One
 * mutex-guarded script is shared by the setters and the two queries. The own path falls back to
 * the real process image until it is scripted, while other pids are known only from the script.
 */
#include <map>
#include <mutex>

#include "port/headless/process_probe_script.h"
#include "port/posix/process_image.h"
#include "port/process_probe.h"

namespace port {
namespace {

struct ProcessScript {
  std::mutex mutex;
  // Tells a scripted answer of none apart from no script at all, since `own` is empty in both
  // cases.
  bool own_scripted = false;
  std::optional<std::filesystem::path> own;
  std::map<std::uint32_t, std::filesystem::path> running;
};

ProcessScript& script() {
  static ProcessScript instance;
  return instance;
}

}  // namespace

std::optional<std::filesystem::path> own_executable_path() {
  auto& s = script();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.own_scripted) return s.own;
  }
  // Reached only when unscripted, with the lock already released.
  return posix::read_process_image(std::nullopt);
}

std::optional<std::filesystem::path> running_process_image(std::uint32_t pid) {
  auto& s = script();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.running.find(pid);
  // An unknown pid and one scripted as ended give the same empty answer.
  if (it == s.running.end()) return std::nullopt;
  return it->second;
}

namespace headless {

void script_own_executable(std::optional<std::filesystem::path> path) {
  auto& s = script();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.own_scripted = true;
  s.own = std::move(path);
}

void script_process(std::uint32_t pid, std::optional<std::filesystem::path> image) {
  auto& s = script();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (image) {
    s.running[pid] = std::move(*image);
  } else {
    s.running.erase(pid);
  }
}

// Clears the flag as well as the path; the flag is what brings the real executable back.
void reset_process_script() {
  auto& s = script();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.own_scripted = false;
  s.own.reset();
  s.running.clear();
}

}  // namespace headless
}  // namespace port
