#pragma once
// Runs a framework application on the headless desktop: the loop on a thread of its own,
// the test acting as the user and the pages.
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "base/json.h"
#include "framework/builder.h"
#include "port/headless/control.h"

namespace framework_testing {

// A window whose label is also its title, so the test can find its native handle.
framework::WindowOptions window_named(const std::string& label, std::string url = "index.html");

// A build context with the given windows and nothing else.
framework::BuildContext context_with(std::vector<framework::WindowOptions> windows);

class RunningApp {
 public:
  // Builds and runs; the build must succeed.
  RunningApp(framework::Builder builder, framework::BuildContext context,
             framework::RunEventHandler on_run_event = {});
  ~RunningApp();  // asks the application to exit when it still runs, then waits for the loop

  framework::App& app() { return *app_; }
  // The native handle of the window titled `label`.
  port::WindowId window(const std::string& label) const;
  // Sends a call from the window (its current URL unless `url`) and waits for its reply:
  // {"ok": bool, "value": ...}.
  base::Json invoke(const std::string& label, const std::string& key, base::Json payload = base::Json::object(),
                    std::optional<std::string> url = {}, bool top_frame = true);
  // The same from a window found by its native handle.
  base::Json invoke_native(port::WindowId native, const std::string& key, base::Json payload = base::Json::object(),
                           std::optional<std::string> url = {}, bool top_frame = true);
  // Sends a raw wire text; returns immediately.
  void send_raw(const std::string& label, const std::string& text);
  // Every reply text the window received so far.
  std::vector<std::string> replies(const std::string& label) const;
  // Waits for the loop to end; its exit code.
  std::optional<int> wait_for_end();

 private:
  std::optional<framework::App> app_;
  std::thread loop_;
  std::atomic<bool> ended_{false};
  std::atomic<int> exit_code_{-1};
  std::uint64_t next_id_ = 1000;
};

}  // namespace framework_testing
