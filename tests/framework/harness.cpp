/*
 * Starts an application under test on a thread of its own and lets the test's thread drive it
 * through the headless desktop. The constructor builds, starts the loop and waits for it to go
 * idle; the destructor ends the loop and joins it. Calls go out as request texts with a fresh id,
 * and the answer is found by searching the window's replies for that id. Windows are found by
 * title, so tests name them through window_named.
 */
#include "framework/harness.h"

#include <gtest/gtest.h>

#include "framework/app.h"

namespace framework_testing {

framework::WindowOptions window_named(const std::string& label, std::string url) {
  framework::WindowOptions options;
  options.label = label;
  options.title = label;
  options.url = std::move(url);
  return options;
}

framework::BuildContext context_with(std::vector<framework::WindowOptions> windows) {
  framework::BuildContext context;
  context.info = {"Orvantide", "0.1.54", "com.example.test.desktop"};
  context.windows = std::move(windows);
  context.env = base::fixed_env({});
  return context;
}

RunningApp::RunningApp(framework::Builder builder, framework::BuildContext context,
                       framework::RunEventHandler on_run_event) {
  framework::Built built = framework::build(std::move(builder), std::move(context));
  // A constructor can't return a failure, so it is recorded and the object stays without an app or
  // a loop thread; the destructor then has nothing to join.
  if (!built.app) {
    ADD_FAILURE() << "the build failed: " << (built.error ? built.error->text : "ended");
    return;
  }
  app_ = built.app;
  framework::App app = *app_;
  loop_ = std::thread([this, app, on_run_event]() mutable {
    // The code is stored before the flag, so whoever sees ended_ true also reads the final exit
    // code and not -1.
    exit_code_ = framework::run(std::move(app), on_run_event);
    ended_ = true;
  });
  port::headless::wait_for([] { return port::headless::loop_running(); });
  port::headless::wait_until_idle();
}

RunningApp::~RunningApp() {
  if (!loop_.joinable()) return;
  if (!ended_) framework::exit_app(*app_, 0);
  loop_.join();
}

port::WindowId RunningApp::window(const std::string& label) const {
  auto record = port::headless::window_titled(label);
  return record ? record->id : 0;
}

void RunningApp::send_raw(const std::string& label, const std::string& text) {
  port::headless::send_ipc(window(label), text);
}

std::vector<std::string> RunningApp::replies(const std::string& label) const {
  auto record = port::headless::window(window(label));
  return record ? record->replies : std::vector<std::string>{};
}

base::Json RunningApp::invoke(const std::string& label, const std::string& key, base::Json payload,
                              std::optional<std::string> url, bool top_frame) {
  return invoke_native(window(label), key, std::move(payload), std::move(url), top_frame);
}

base::Json RunningApp::invoke_native(port::WindowId native, const std::string& key, base::Json payload,
                                     std::optional<std::string> url, bool top_frame) {
  std::uint64_t id = next_id_++;
  base::Json request = {{"id", id}, {"cmd", key}, {"payload", std::move(payload)}};
  port::headless::send_ipc(native, request.dump(), std::move(url), top_frame);
  base::Json answer;
  // Replies pile up in the window's record, so each look searches them from the start: the first
  // call has id 1000, the second 1001. If the wait gives up, a failure is recorded and a null
  // value returned.
  bool got = port::headless::wait_for([&] {
    auto record = port::headless::window(native);
    if (!record) return false;
    for (const auto& text : record->replies) {
      auto parsed = base::Json::parse(text);
      if (parsed["id"] == id) {
        answer = {{"ok", parsed["ok"]}, {"value", parsed["value"]}};
        return true;
      }
    }
    return false;
  });
  if (!got) ADD_FAILURE() << "no reply to " << key;
  return answer;
}

std::optional<int> RunningApp::wait_for_end() {
  if (!port::headless::wait_for([this] { return ended_.load(); })) return std::nullopt;
  return exit_code_.load();
}

}  // namespace framework_testing
