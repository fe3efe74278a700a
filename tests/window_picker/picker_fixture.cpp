#include "picker_fixture.h"

#include <signal.h>

#include <cerrno>

#include "peers/runtime_stand_in.h"

namespace picker_testing {

PickerTest::PickerTest() {
  auto root = temp_ / "resources" / "zyt-runtime";
  std::filesystem::create_directories(root / "python" / "bin");
  std::filesystem::create_symlink(testing_peers::peer_python(), root / "python" / "bin" / "python3");
  sources_ = root / "zyt" / "src" / "zyt";
  std::filesystem::create_directories(sources_);
  auto stand_in = testing_peers::stand_in_runtime_sources() / "src" / "zyt";
  for (const char* file : {"__init__.py", "window_picker_helper.py"}) {
    // Copied, not linked, because tests delete the script and write files beside it.
    std::filesystem::copy_file(stand_in / file, sources_ / file);
  }
  // The Python variables point nowhere on purpose: a helper that inherited PYTHONHOME could not
  // start.
  env_ = {{"PATH", "/usr/bin:/bin"}, {"HOME", temp_.path().string()}, {"PYTHONHOME", "/nowhere"},
          {"PYTHONSTARTUP", "/nowhere/startup.py"}, {"PYTHONPATH", "/nowhere"}};
  runtime_.environment = env_;
  runtime_.print_error = [this](std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back("console " + std::string(line));
  };
  picker_.deadline = std::chrono::milliseconds(3000);
  picker_.idle_poll = std::chrono::milliseconds(5);
  picker_.grant_foreground = [this](std::uint32_t pid) -> base::Result<void> {
    std::lock_guard<std::mutex> lock(mutex_);
    // Whether the request had reached the helper when the grant was made.
    events_.push_back(std::string("grant ") + (request_received() ? "after request" : "before request") +
                      (pid == 0 ? " pid 0" : ""));
    return base::ok();
  };
}

void PickerTest::behave(const base::Json& behaviour) {
  testing_support::write_text(sources_ / "window_picker_helper.json", behaviour.dump());
}

std::optional<std::string> PickerTest::request_received() const {
  auto file = sources_ / "window_picker_helper.request";
  // No record is kept apart from an empty request.
  if (!std::filesystem::exists(file)) return std::nullopt;
  return testing_support::read_text(file);
}

void PickerTest::forget_request() { std::filesystem::remove(sources_ / "window_picker_helper.request"); }

base::Json PickerTest::helper_start() const {
  auto parsed = base::parse_json(testing_support::read_text(sources_ / "window_picker_helper.start.json"));
  // An unreadable record becomes JSON null.
  return parsed ? *parsed : base::Json();
}

std::filesystem::path PickerTest::helper_script() const { return sources_ / "window_picker_helper.py"; }

base::Result<base::OrderedJson> PickerTest::run(const base::OrderedJson& request, bool launch) {
  // Taken again for each run, so a test may change env_ after construction.
  runtime_.environment = env_;
  return window_picker::run_picker_helper(resources(), request, launch, runtime_, picker_);
}

std::vector<std::string> PickerTest::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

base::OrderedJson inventory_request() {
  base::OrderedJson request = base::OrderedJson::object();
  request["action"] = "inventory";
  return request;
}

base::OrderedJson launch_request(const std::string& app_id) {
  base::OrderedJson request = base::OrderedJson::object();
  request["action"] = "launch";
  request["app_id"] = app_id;
  return request;
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  // The iterator's own descriptor is counted too.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Signal 0 delivers nothing and only checks the id; EPERM means the process exists but belongs to
// someone else.
bool process_exists(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace picker_testing
