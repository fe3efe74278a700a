// A small application on the framework, the access gate and the desktop port, for the
// access check end to end: every call passes the program's real gate on its way from the
// page to the program's dispatcher.
//
//   access_probe <remote origin>
//
// Window `main` shows the program's own page (served under the asset scheme), which calls
// the program's command from the top frame and frames `<remote origin>/frame.html`, a page
// of another origin that tries every way to the bridge it can see. Once that page is done,
// a window `quorlets-engine` opens `<remote origin>/remote.html`, a remote top page that
// calls the same command; when it moves on to `finished.html` the run ends.
//
// The probe writes one line per observation, "record <json>":
//   {"kind":"gate", "window", "webview", "url", "key", "admitted", "refusal"}
//                           every call as the gate saw it and its verdict
//   {"kind":"dispatched", "window", "url", "key", "payload"}
//                           every call that reached the program's dispatcher
//   {"kind":"page", "window", "what", "value"}
//                           what the program's page reported
//   {"kind":"load", "window", "url"}
//                           a finished page load
// then "probe done <code>". It ends with 3 when the run outlives its deadline.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "access/invoke_gate.h"
#include "base/fatal.h"
#include "base/json.h"
#include "base/thread.h"
#include "framework/builder.h"
#include "framework/invoke.h"
#include "framework/windows.h"
#include "port/event_loop.h"
#include "probe_run.h"
#include "access_probe_pages.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(90);
constexpr const char* kRemoteWindow = "quorlets-engine";

struct Probe {
  std::string remote_origin;
  std::mutex mutex;
  bool top_called = false;
  bool frame_done = false;
  bool remote_opened = false;
  bool finished = false;
  std::condition_variable finished_signal;
};

Probe probe;

void record(base::Json line) {
  static std::mutex output;
  std::lock_guard<std::mutex> lock(output);
  std::printf("record %s\n", base::to_compact(line).c_str());
  std::fflush(stdout);
}

std::string path_of(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  auto slash = url.find('/', scheme + 3);
  if (slash == std::string::npos) return "";
  std::string path = url.substr(slash + 1);
  return path.substr(0, path.find_first_of("?#"));
}

void end_run(const framework::App& app, int code) {
  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.finished = true;
  }
  probe.finished_signal.notify_all();
  framework::exit_app(app, code);
}

void open_remote_window(const framework::App& app) {
  framework::WindowOptions options;
  options.label = kRemoteWindow;
  options.title = "Orvantide access probe (remote)";
  options.url = probe.remote_origin + "/remote.html";
  options.on_page_load = [app](port::PageLoadStage stage, const std::string& url) {
    if (stage != port::PageLoadStage::finished) return;
    record({{"kind", "load"}, {"window", kRemoteWindow}, {"url", url}});
    if (path_of(url) == "finished.html") end_run(app, 0);
  };
  auto made = framework::create_window(app, std::move(options));
  if (!made) {
    record({{"kind", "failure"}, {"what", "open the remote window"}, {"detail", made.error()}});
    end_run(app, 1);
  }
}

// Once the program's page has called and its framed page has tried, the remote page is next.
void on_page_report(const framework::App& app, const std::string& what) {
  bool open = false;
  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    if (what == "top_called") probe.top_called = true;
    if (what == "done") probe.frame_done = true;
    open = probe.top_called && probe.frame_done && !probe.remote_opened;
    if (open) probe.remote_opened = true;
  }
  if (open) open_remote_window(app);
}

bool dispatch(framework::Invoke& call) {
  const base::Json* payload = std::get_if<base::Json>(&call.payload);
  base::Json args = payload ? *payload : base::Json();
  record({{"kind", "dispatched"}, {"window", call.window_label}, {"url", call.caller_url},
          {"key", call.key}, {"payload", args}});
  if (call.command == "probe_echo") {
    call.reply.resolve({{"echo", args.value("text", "")}, {"window", call.window_label}, {"caller", call.caller_url}});
    return true;
  }
  if (call.command == "probe_report") {
    std::string what = args.value("what", "");
    record({{"kind", "page"}, {"window", call.window_label}, {"what", what}, {"value", args.value("value", base::Json())}});
    call.reply.resolve(nullptr);
    on_page_report(call.app, what);
    return true;
  }
  return false;
}

void serve_asset(framework::SchemeContext&, port::SchemeRequest request, port::SchemeResponder respond) {
  std::string path = path_of(request.uri);
  port::SchemeResponse response;
  if (path == "index.html") {
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    response.body = access_probe_pages::index_html(probe.remote_origin + "/frame.html");
  } else if (path == "page.js") {
    response.headers = {{"Content-Type", "text/javascript"}};
    response.body = access_probe_pages::kPageJs;
  } else {
    response.status = 404;
    response.headers = {{"Content-Type", "text/html"}};
    response.body = access_probe_pages::kPlainHtml;
  }
  respond(std::move(response));
}

// The program's gate, with each call and its verdict written down on the way.
framework::InvokeGate recording(framework::InvokeGate gate) {
  return [gate = std::move(gate)](const framework::GateRequest& request) {
    framework::GateDecision decision = gate(request);
    record({{"kind", "gate"}, {"window", request.window_label}, {"webview", request.webview_label},
            {"url", request.caller_url}, {"key", request.key}, {"admitted", decision.admitted},
            {"refusal", decision.refusal}});
    return decision;
  };
}

void start_deadline() {
  base::spawn_thread("probe-deadline", [] {
    std::unique_lock<std::mutex> lock(probe.mutex);
    if (!probe.finished_signal.wait_for(lock, kDeadline, [] { return probe.finished; })) {
      std::printf("FAILED deadline: top called %d, frame done %d, remote opened %d\n", probe.top_called,
                  probe.frame_done, probe.remote_opened);
      std::fflush(stdout);
      port::end_process(3);
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  base::mark_main_thread();
  if (argc < 2) {
    std::fprintf(stderr, "usage: access_probe <remote origin>\n");
    return 2;
  }
  probe.remote_origin = argv[1];

  auto authority = access_control::build_access_authority(port::local_origin_style());
  if (!authority) {
    std::printf("FAILED access authority: %s\n", authority.error().c_str());
    return 1;
  }

  framework::Builder builder = framework::make_builder();
  framework::set_command_handler(builder, dispatch);

  framework::BuildContext context;
  context.info = {"Orvantide access probe", "0.0.0", "io.orvantide.access-probe"};
  framework::WindowOptions main_window;
  main_window.label = "main";
  main_window.title = "Orvantide access probe";
  main_window.url = "index.html";
  context.windows.push_back(main_window);
  context.asset_handler = serve_asset;
  context.gate = recording(access_control::make_invoke_gate(*authority));
  context.arguments.assign(argv, argv + argc);

  return probe_run::build_and_run(std::move(builder), std::move(context), start_deadline);
}
