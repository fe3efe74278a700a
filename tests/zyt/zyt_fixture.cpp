#include "zyt_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

namespace zyt_testing {

// The callbacks hold a pointer to this object, so it must outlive every copy of the sink. They
// differ only in the channel name stored with each record.
zyt::RecordSink CaughtRecords::sink() {
  auto keep = [this](std::string channel) {
    return [this, channel](std::string_view kind, base::Json fields) {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back({std::string(kind), std::move(fields), channel});
    };
  };
  return zyt::RecordSink{keep("ordinary"), keep("critical"), keep("rate_limited")};
}

std::vector<CaughtRecord> CaughtRecords::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

// Takes no lock itself: all() locks mutex_, which is not recursive, and hands back a copy to
// filter.
std::vector<CaughtRecord> CaughtRecords::of_kind(const std::string& kind) const {
  std::vector<CaughtRecord> found;
  for (const auto& record : all()) {
    if (record.kind == kind) found.push_back(record);
  }
  return found;
}

// The body is a string containing JSON text, not a nested object.
base::Json healthy_route() { return {{"status", 200}, {"body", "{\"ok\":true}"}}; }
base::Json unhealthy_route(int status) { return {{"status", status}}; }

// home_ is built from temp_, which works because temp_ is declared first in the class.
RuntimeTest::RuntimeTest() : home_(temp_ / "home"), server_(base::Json::object({{kHealthy, unhealthy_route()}})) {
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(temp_ / "empty-bin");
  // A Python that inherited this PYTHONHOME would look there for its standard library and fail to
  // start.
  env_ = {{"HOME", home_.string()},
          {"PATH", (temp_ / "empty-bin").string() + ":/usr/bin:/bin"},
          {"PYTHONHOME", "/nowhere/python-home"},
          {"PYTHONPATH", "/nowhere/python-path"},
          {"ZYT_STANDIN_RECORD", (temp_ / "starts.jsonl").string()}};
  timings_.probe_timeout = std::chrono::milliseconds(400);
  timings_.health_wait = std::chrono::milliseconds(3000);
  timings_.health_poll = std::chrono::milliseconds(10);
  timings_.restart_timeout = std::chrono::milliseconds(2000);
  timings_.runtime_call_timeout = std::chrono::milliseconds(2000);
  timings_.monitor_tick = std::chrono::milliseconds(1);
}

RuntimeTest::~RuntimeTest() {
  // Runs before the members are destroyed, so these processes end while the server and the
  // temporary folder still exist.
  for (auto pid : pids_to_end_) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// Takes env_ and timings_ as they stand at the call, so change them beforehand.
zyt::Options RuntimeTest::options() const {
  zyt::Options options;
  options.port = server_.port();
  options.timings = timings_;
  options.environment = env_;
  // sink() is not const because its callbacks append to records_. The cast is valid as long as the
  // fixture object itself is not const.
  options.records = const_cast<CaughtRecords&>(records_).sink();
  options.print_error = [](std::string_view) {};
  return options;
}

void RuntimeTest::write_token(const std::string& json_text) {
  testing_support::write_text(home_ / ".rarevi" / "zyt-token.json", json_text);
}

zyt::Paths RuntimeTest::shipped_runtime() {
  auto root = temp_ / "resources" / "zyt-runtime";
  std::filesystem::create_directories(root / "python" / "bin");
  // Throws if the link already exists, so a test can call this once.
  std::filesystem::create_symlink(testing_peers::peer_python(), root / "python" / "bin" / "python3");
  return zyt::Paths{root / "python" / "bin" / "python3", testing_peers::stand_in_runtime_sources()};
}

std::filesystem::path RuntimeTest::install_supervisor(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  auto program = folder / "zyt-supervisor";
  std::filesystem::create_symlink(testing_peers::stand_in_supervisor(), program);
  return program;
}

// Changes env_ only and leaves the server's routes as they are. Call it before options(), or the
// two paths are missing from the environment handed over.
void RuntimeTest::become_healthy_when_started() {
  auto healthy = server_.write_script("healthy.json", base::Json::object({{kHealthy, healthy_route()}}));
  env_["ZYT_STANDIN_ROUTES_FROM"] = healthy.string();
  env_["ZYT_STANDIN_ROUTES_TO"] = server_.routes_file().string();
}

std::vector<base::Json> RuntimeTest::recorded_starts() const {
  // The same path as ZYT_STANDIN_RECORD in the constructor; the two must stay equal.
  return testing_peers::read_json_lines(temp_ / "starts.jsonl");
}

namespace {

port::Child python_child(const std::string& code) {
  port::SpawnRequest request;
  request.program = testing_peers::peer_python();
  request.arguments = {"-c", code};
  request.standard_input = port::StreamTarget::null();
  auto started = port::spawn_process(request);
  if (auto* error = std::get_if<port::SpawnError>(&started)) {
    // A fatal ASSERT needs a function returning void, so the failure is noted and an empty child
    // returned.
    ADD_FAILURE() << error->text;
    return {};
  }
  return *std::get<port::Spawned>(started).child;
}

}  // namespace

// The sleep is bounded, so a child that nobody kills still ends after a minute.
port::Child sleeping_child() { return python_child("import time; time.sleep(60)"); }

// Returns once the child has ended but is still waitable. Keep exit_code within 0 to 255, since
// only the low eight bits are reported: 256 would read as 0.
port::Child ended_child(int exit_code) {
  auto child = python_child("import sys; sys.exit(" + std::to_string(exit_code) + ")");
  // Wait for the end without reaping, so the code under test is the one that learns it.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(port::child_pid(child)), &info, WEXITED | WNOWAIT);
  return child;
}

// Gives the first record of that kind; of_kind() finds later ones too. Without a match the test
// fails but continues with a null value.
base::Json fields_of(const std::vector<CaughtRecord>& records, const std::string& kind) {
  for (const auto& record : records) {
    if (record.kind == kind) return record.fields;
  }
  ADD_FAILURE() << "no record " << kind;
  return nullptr;
}

}  // namespace zyt_testing
