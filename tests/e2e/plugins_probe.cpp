// A small application on the framework, the access gate and the desktop port, for the
// built-in plugins end to end: its page (plugins_probe_pages.h) calls them through the
// program's real gate, in the program's main window as its configuration defines it
// (`main`, "Orvantide", 1440x900) but showing the probe's page.
//
// The probe writes one line per page report, "record {"what", "value"}", and ends after
// the page reports a pick in its tray menu ("probe done <code>"), or with 3 when the run
// outlives its deadline.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "access/invoke_gate.h"
#include "base/fatal.h"
#include "base/json.h"
#include "base/thread.h"
#include "config/builtin_config.h"
#include "framework/builder.h"
#include "framework/invoke.h"
#include "main/app_context_conversion.h"
#include "port/event_loop.h"
#include "probe_run.h"
#include "plugins_probe_pages.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(150);

std::mutex finished_mutex;
bool finished = false;
std::condition_variable finished_signal;

void record(base::Json line) {
  static std::mutex output;
  std::lock_guard<std::mutex> lock(output);
  std::printf("record %s\n", base::to_compact(line).c_str());
  std::fflush(stdout);
}

bool dispatch(framework::Invoke& call) {
  if (call.command != "probe_report") return false;
  const base::Json* payload = std::get_if<base::Json>(&call.payload);
  base::Json args = payload ? *payload : base::Json::object();
  std::string what = args.value("what", "");
  record({{"what", what}, {"value", args.value("value", base::Json())}});
  call.reply.resolve(nullptr);
  if (what == "menu_item") {
    {
      std::lock_guard<std::mutex> lock(finished_mutex);
      finished = true;
    }
    finished_signal.notify_all();
    framework::exit_app(call.app, 0);
  }
  return true;
}

void serve_asset(framework::SchemeContext&, port::SchemeRequest request, port::SchemeResponder respond) {
  port::SchemeResponse response;
  if (request.uri.find("/page.js") != std::string::npos) {
    response.headers = {{"Content-Type", "text/javascript"}};
    response.body = plugins_probe_pages::kPageJs;
  } else {
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    response.body = plugins_probe_pages::kIndexHtml;
  }
  respond(std::move(response));
}

void start_deadline() {
  base::spawn_thread("probe-deadline", [] {
    std::unique_lock<std::mutex> lock(finished_mutex);
    if (!finished_signal.wait_for(lock, kDeadline, [] { return finished; })) {
      std::printf("FAILED deadline\n");
      std::fflush(stdout);
      port::end_process(3);
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  base::mark_main_thread();
  auto authority = access_control::build_access_authority(port::local_origin_style());
  if (!authority) {
    std::printf("FAILED access authority: %s\n", authority.error().c_str());
    return 1;
  }
  framework::Builder builder = framework::make_builder();
  framework::set_command_handler(builder, dispatch);

  framework::BuildContext context;
  context.info = {"Orvantide", "0.1.54", "io.orvantide.plugins-probe"};
  framework::WindowOptions main_window = shell::window_options(config::build_builtin_config().app.windows.at(0));
  main_window.url = "index.html";
  context.windows.push_back(main_window);
  context.asset_handler = serve_asset;
  context.gate = access_control::make_invoke_gate(*authority);
  context.arguments.assign(argv, argv + argc);

  return probe_run::build_and_run(std::move(builder), std::move(context), start_deadline);
}
