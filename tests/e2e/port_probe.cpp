// A small program on the desktop port alone: one window with pages of its own schemes,
// driven through the IPC bridge, the scheme answers, the navigation hooks, the web
// process's failure hook and the close request. It prints one line per check ("ok
// <name>" or "FAILED <name>: <detail>") and ends with 0 only when every check passed.
//
//   port_probe              the window run
//   port_probe tray         a tray icon for a stand-in tray host: choosing "open" changes the
//                           item's text and the tooltip, choosing "quit" ends the run
//   port_probe fault        installs a signal handler, then the port's fault filter, then
//                           faults: the filter and, through it, the earlier handler run,
//                           and the fault ends the process
//   port_probe settings <data folder>
//                           a window made with the settings the port acts on; prints
//                           "settings ready" once its page loaded, and keeps running
//   port_probe session-end  installs the session-end hook, prints "hook ready" and waits;
//                           on SIGTERM the hook prints "session end on ui thread" and
//                           returns, so the signal then ends the process
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "port/clipboard.h"
#include "port/native_faults.h"
#include "port/opener.h"
#include "base/thread.h"
#include "port/event_loop.h"
#include "port/session_end.h"
#include "port/tray.h"
#include "port/uri_scheme.h"
#include "port/webview_hooks.h"
#include "port/window.h"
#include "port_probe_pages.h"

namespace {

// Drives the desktop port in the mode named by the first argument and prints a line for each
// check. The window run is a chain of stages kept in one shared state: page reports, scheme
// requests and window hooks each test the current stage, make their checks, move to the next stage
// and start the action that leads on from it. A failed check is counted and the run goes on.
// Finishing turns the count into the exit code and wakes the deadline thread, which otherwise ends
// the process with code 3.
constexpr auto kDeadline = std::chrono::seconds(90);

// Listed in the order the window run passes through them. Handlers compare against the current
// stage, so an event that arrives out of turn does not move the run on. The deadline message
// prints the position as a number, for example 3 for still_here and 7 for crash.
enum class Stage { loading, after_frame, refusing, still_here, new_window, second_page, second_still_here,
                   crash, closing, done };

struct Probe {
  port::WindowId window = 0;
  Stage stage = Stage::loading;
  // Keyed by the name of the report; a later report of the same name replaces the earlier value.
  std::map<std::string, base::Json> reports;
  std::set<std::string> requested;  // paths asked of the schemes
  std::vector<std::string> navigation_asked;
  std::vector<std::string> new_window_asked;
  // Entries read like "started index.html" or "finished second.html", with the path cut down by
  // path_of.
  std::vector<std::string> loads;
  int close_asks = 0;
  std::vector<bool> focus_changes;
  int failed = 0;
  std::mutex finished_mutex;
  std::condition_variable finished_signal;
  // Guarded by finished_mutex and signalled through finished_signal; the deadline thread waits for
  // it.
  bool finished = false;
};

Probe probe;

// Does not stop the run on a failure, so one run shows every check it reaches. The flush matters
// because some runs end by a signal or by end_process, where buffered lines could be lost.
void check(const std::string& name, bool passed, const std::string& detail = "") {
  if (passed) {
    std::printf("ok %s\n", name.c_str());
  } else {
    std::printf("FAILED %s: %s\n", name.c_str(), detail.c_str());
    ++probe.failed;
  }
  std::fflush(stdout);
}

// The exit code is fixed from the failures counted so far, so checks have to be made before this
// call. The flag is set under the mutex so that the deadline thread can't miss the signal between
// testing the flag and going to sleep.
void finish() {
  port::quit_event_loop(probe.failed == 0 ? 0 : 1);
  std::lock_guard<std::mutex> lock(probe.finished_mutex);
  probe.finished = true;
  probe.finished_signal.notify_all();
}

std::string path_of(const std::string& uri) {
  auto host = uri.find("://localhost/");
  if (host == std::string::npos) return "";
  std::string path = uri.substr(host + 13);
  return path.substr(0, path.find_first_of("?#"));
}

// The page hands the text back as a "pushed" report, so each push is a round trip that on_report
// can wait for.
void push(const std::string& text) {
  auto sent = port::post_page_message(probe.window, base::to_compact(base::Json{{"event", "probe://pushed"},
                                                                                {"payload", text}}));
  check("post_page_message " + text, sent.ok(), sent.ok() ? "" : sent.error());
}

std::string current_url() {
  auto url = port::webview_url(probe.window);
  // An error comes back in parentheses in place of a URL. It then fails the path comparison and
  // shows up as the detail of the failed check.
  return url.ok() ? *url : "(" + url.error() + ")";
}

bool has_report(const std::string& what) { return probe.reports.count(what) > 0; }

// The web processes are this program's children named after WebKit's web process.
int kill_web_processes() {
  int killed = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = readdir(proc)) {
    std::string pid = entry->d_name;
    // Process folders have names made of digits only; everything else in /proc is skipped.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself contain spaces or brackets, so it runs
    // from the first opening to the last closing one. A process that ended meanwhile gives an
    // empty line and is skipped below.
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    int parent = 0;
    // After the closing bracket and a space come the state letter and the parent's id. In "12
    // (name) S 7" the text starts at S, the letter is skipped and 7 is stored.
    std::sscanf(line.c_str() + close + 2, "%*c %d", &parent);
    // The kernel cuts process names to 15 characters, which is why the last letter of the name is
    // not there.
    if (parent == getpid() && name.find("WebKitWebProces") != std::string::npos) {
      if (kill(std::stoi(pid), SIGKILL) == 0) ++killed;
    }
  }
  closedir(proc);
  return killed;
}

void after_loading() {
  // Called both for page reports and for the frame's request, since either can come last. The
  // stage test lets the checks below run only once.
  if (probe.stage != Stage::loading || !has_report("ready") || !probe.requested.count("attempted")) return;
  // Indexing a report that never came creates an empty value, so the check fails instead of the
  // lookup throwing.
  check("csp header keeps inline scripts out", probe.reports["csp_inline_blocked"] == true,
        probe.reports["csp_inline_blocked"].dump());
  check("reply from another thread reaches the page", probe.reports["echo"] == "echo:round trip",
        probe.reports["echo"].dump());
  check("rejection reaches the page", probe.reports["rejected"] == "refused", probe.reports["rejected"].dump());
  // The page joins the status, the body and the X-Probe header with bars. In the dropped case
  // below, "500||null" therefore means an empty body and no such header.
  check("status and headers of an answer", probe.reports["status_missing"] == "404|nothing here|missing",
        probe.reports["status_missing"].dump());
  check("a dropped responder answers 500", probe.reports["status_dropped"] == "500||null",
        probe.reports["status_dropped"].dump());
  check("an answer from another thread", probe.reports["status_later"] == "200|from a thread|later",
        probe.reports["status_later"].dump());
  // Set before the push, so that the page's answer meets the stage that expects it.
  probe.stage = Stage::after_frame;
  // A round trip after the frame's attempts: anything they had sent is in by then.
  push("after-frame");
}

void on_report(const std::string& what, const base::Json& value) {
  probe.reports[what] = value;
  // A report from the framed page is a failure at any stage, so it is recorded as soon as it
  // arrives.
  if (what == "from_frame") check("framed page reaches no bridge", false, value.dump());
  if (probe.stage == Stage::loading) {
    after_loading();
  } else if (probe.stage == Stage::after_frame && what == "pushed" && value == "after-frame") {
    check("framed page reaches no bridge", !has_report("from_frame"));
    // The stage has to change before the script runs, because on_navigation refuses blocked.html
    // only while refusing.
    probe.stage = Stage::refusing;
    (void)port::evaluate_script(probe.window, "location.href = 'ovprobe://localhost/blocked.html';");
  } else if (probe.stage == Stage::still_here && what == "pushed" && value == "still-here") {
    // The echo was sent when the navigation was refused. Its arrival shows that the page still
    // runs, and the URL shows that it is the same page.
    check("refused navigation keeps the page", path_of(current_url()) == "index.html", current_url());
    probe.stage = Stage::new_window;
    (void)port::evaluate_script(probe.window, "window.open('ovprobe://localhost/popup.html');");
  } else if (probe.stage == Stage::second_page && what == "second_loaded") {
    // The stage stays as it is here. The next move comes when the page itself tries to go to
    // refused-later.html and on_navigation sees it.
    check("own navigation reaches the page", path_of(value.get<std::string>()) == "second.html", value.dump());
  } else if (probe.stage == Stage::second_still_here && what == "pushed" && value == "second-still-here") {
    check("refused response keeps the page", path_of(current_url()) == "second.html", current_url());
    // The program went to second.html through port::navigate, so that path must be absent from
    // everything the navigation hook was asked.
    bool asked_second = false;
    for (const auto& url : probe.navigation_asked) asked_second |= path_of(url) == "second.html";
    check("own navigation is not put to the hook", !asked_second);
    bool started = false, finished_load = false;
    for (const auto& load : probe.loads) {
      started |= load == "started second.html";
      finished_load |= load == "finished second.html";
    }
    check("page loads are reported", started && finished_load, std::to_string(probe.loads.size()) + " loads");
    // Set before the kill, since on_failure ignores failures in any other stage.
    probe.stage = Stage::crash;
    int killed = kill_web_processes();
    // With no process killed there is no crash to carry the run on, so it ends here instead of
    // waiting for the deadline.
    if (killed == 0) {
      check("web process found", false, "no child web process");
      finish();
    }
  }
}

void on_ipc(port::IpcMessage message) {
  auto request = base::parse_json(message.body);
  // Text that isn't a JSON object is dropped without an answer, as it has no id to answer to.
  if (!request || !request->is_object()) return;
  auto id = (*request)["id"];
  std::string command = (*request).value("cmd", "");
  base::Json payload = (*request).value("payload", base::Json());
  // Holds the id by copy, because the echo thread builds its answer after this function may have
  // returned. The page matches answers to its calls by that id.
  auto answer = [id](bool ok, base::Json value) {
    return base::to_compact(base::Json{{"id", id}, {"ok", ok}, {"value", value}});
  };
  // A wrong caller is counted as a failure, but the command is still answered, so the run can go
  // on to its other checks.
  if (!message.is_top_frame || path_of(message.top_document_url).empty()) {
    check("caller is the top document", false, message.top_document_url);
  }
  if (command == "echo") {
    // Any thread may answer.
    auto reply = message.reply;
    std::string text = "echo:" + payload.value("text", "");
    base::spawn_thread("probe-reply", [reply, text, answer] { reply(answer(true, text)); }).detach();
  } else if (command == "fail") {
    message.reply(answer(false, "refused"));
  } else if (command == "report") {
    // The answer goes out first, since handling the report may kill the web process the page is
    // running in.
    message.reply(answer(true, nullptr));
    on_report(payload.value("what", ""), payload.value("value", base::Json()));
  } else {
    message.reply(answer(false, "unknown command"));
  }
}

void serve_probe(port::SchemeRequest request, port::SchemeResponder respond) {
  std::string path = path_of(request.uri);
  // Noted before answering, so even a request that is dropped counts as asked.
  probe.requested.insert(path);
  auto page = [](const char* type, std::string body, std::vector<port::Header> extra = {}) {
    port::SchemeResponse response;
    response.headers = {{"Content-Type", type}};
    response.headers.insert(response.headers.end(), extra.begin(), extra.end());
    response.body = std::move(body);
    return response;
  };
  // Without 'unsafe-inline' the policy blocks scripts written into the page, while page.js and
  // second.js load from the page's own origin. Frames are allowed from the ovframe scheme only.
  const port::Header policy{"Content-Security-Policy",
                            "default-src 'self'; script-src 'self'; frame-src ovframe:"};
  if (path == "index.html") {
    respond(page("text/html; charset=utf-8", probe_pages::kIndexHtml, {policy}));
  } else if (path == "page.js") {
    respond(page("text/javascript", probe_pages::kPageJs));
  } else if (path == "second.html") {
    respond(page("text/html", probe_pages::kSecondHtml, {policy}));
  } else if (path == "second.js") {
    respond(page("text/javascript", probe_pages::kSecondJs));
  } else if (path == "missing") {
    // A header that would split into two lines is left out, not sent.
    respond(port::SchemeResponse{404,
                                 {{"Content-Type", "text/plain"},
                                  {"X-Probe", "missing"},
                                  {"X-Split", "a\r\nX-Injected: 1"},
                                  {"Bad Name", "x"}},
                                 "nothing here"});
  } else if (path == "dropped") {
    // Dropped unanswered: the port answers 500.
  } else if (path == "later") {
    // The responder is copied into the thread and used after this function has returned.
    base::spawn_thread("probe-later", [respond] {
      respond(port::SchemeResponse{200, {{"Content-Type", "text/plain"}, {"X-Probe", "later"}}, "from a thread"});
    }).detach();
  } else {
    // The targets of refused navigations get a real page too. If a refusal did not hold, the
    // window would show another page and the URL check would notice.
    respond(page("text/html", probe_pages::kPlainHtml));
  }
  (void)request;
}

// Serves the framed page from an origin of its own. The frame has no bridge to report through, so
// it asks for the path "attempted" to tell that its tries are over, and the checks of the loading
// stage may start from here.
void serve_frame(port::SchemeRequest request, port::SchemeResponder respond) {
  std::string path = path_of(request.uri);
  if (path == "attempted") {
    probe.requested.insert(path);
    after_loading();
  }
  respond(port::SchemeResponse{200, {{"Content-Type", "text/html"}},
                               path == "frame.html" ? probe_pages::kFrameHtml : probe_pages::kPlainHtml});
}

bool on_navigation(const std::string& url) {
  probe.navigation_asked.push_back(url);
  std::string path = path_of(url);
  // Both the path and the stage have to match, so each refusal is made once and at its place in
  // the run.
  if (path == "blocked.html" && probe.stage == Stage::refusing) {
    check("user navigation is put to the hook", true);
    probe.stage = Stage::still_here;
    // The URL is checked when the echo returns and not here, where the refusal has yet to be
    // handed back.
    push("still-here");
    return false;
  }
  if (path == "refused-later.html" && probe.stage == Stage::second_page) {
    check("script navigation is put to the hook", true);
    probe.stage = Stage::second_still_here;
    push("second-still-here");
    return false;
  }
  return true;
}

bool on_new_window(const std::string& url) {
  probe.new_window_asked.push_back(url);
  if (probe.stage == Stage::new_window) {
    check("new window request is put to the hook", path_of(url) == "popup.html", url);
    // The stage moves on before the navigation starts, as the new page reports and tries its own
    // navigation under second_page.
    probe.stage = Stage::second_page;
    (void)port::navigate(probe.window, "ovprobe://localhost/second.html");
  }
  return true;
}

void on_failure(const port::WebviewFailure& failure) {
  if (probe.stage != Stage::crash) return;
  check("web process crash reaches the hook", failure.kind == port::WebviewFailureKind::render_process_crashed);
  // The first change has to be a gain of focus; the test for an empty list keeps front() from
  // being called on nothing.
  check("focus reaches the window", !probe.focus_changes.empty() && probe.focus_changes.front(),
        std::to_string(probe.focus_changes.size()) + " changes");
  // Closing is tried while the web process is dead, and the request leads to on_close_requested.
  probe.stage = Stage::closing;
  auto asked = port::request_window_close(probe.window);
  check("close request accepted", asked.ok(), asked.ok() ? "" : asked.error());
}

bool on_close_requested() {
  ++probe.close_asks;
  // The first request is turned down and the second let through, so a full run ends with
  // close_asks at 2. The refusal takes effect only with the return value, so the check that the
  // window is still there is handed to the main thread, which then asks again.
  if (probe.close_asks == 1) {
    (void)port::run_on_main_thread([] {
      check("cancelled close keeps the window", port::webview_url(probe.window).ok());
      (void)port::request_window_close(probe.window);
    });
    return false;
  }
  return true;
}

void on_destroyed() {
  // A count other than 2 means the window went away without passing through both the refused and
  // the allowed request.
  check("window destroyed after the allowed close", probe.close_asks == 2, std::to_string(probe.close_asks));
  check("handle gone after destroy", !port::webview_url(probe.window).ok());
  probe.stage = Stage::done;
  finish();
}

void start_window() {
  // The schemes are registered before the window is made, because its first URL already belongs to
  // one of them.
  auto scheme = port::register_uri_scheme("ovprobe", serve_probe);
  check("register scheme", scheme.ok(), scheme.ok() ? "" : scheme.error());
  check("second registration refused", !port::register_uri_scheme("ovprobe", serve_probe).ok());
  check("web schemes stay the engine's", !port::register_uri_scheme("https", serve_probe).ok());
  (void)port::register_uri_scheme("ovframe", serve_frame);

  port::NativeWindowOptions window;
  window.title = "Orvantide probe";
  window.width = 1024;
  window.height = 700;
  window.min_width = 900;
  window.min_height = 600;
  port::NativeWebviewOptions webview;
  webview.url = "ovprobe://localhost/index.html";
  // The bridge script goes into the top frame only, which is what the framed page's attempts are
  // tested against.
  webview.top_frame_scripts = {probe_pages::kPageApi};
  port::WindowCallbacks callbacks;
  callbacks.ipc_message = on_ipc;
  callbacks.navigation_requested = on_navigation;
  callbacks.new_window_requested = on_new_window;
  callbacks.close_requested = on_close_requested;
  callbacks.destroyed = on_destroyed;
  callbacks.focus_changed = [](bool focused) { probe.focus_changes.push_back(focused); };
  callbacks.page_load = [](port::PageLoadStage stage, const std::string& url) {
    // Gives lines such as "finished second.html", which on_report later compares word for word.
    probe.loads.push_back((stage == port::PageLoadStage::started ? "started " : "finished ") + path_of(url));
  };
  auto created = port::create_window(window, webview, callbacks);
  check("create window", created.ok(), created.ok() ? "" : created.error());
  // Nothing would drive the stages without a window. The failed check above is already counted, so
  // the run ends with 1.
  if (!created) {
    finish();
    return;
  }
  probe.window = *created;
  check("failure hook", port::set_process_failure_handler(probe.window, on_failure).ok());
  auto browser = port::set_browser_exit_handler(probe.window, [](const port::WebviewFailure&) {});
  // An error alone isn't enough; it has to be the port's own "not supported" value.
  check("no browser process to watch", !browser.ok() && browser.error() == port::kNotSupported);

  // The two escaped bytes are a middle dot in UTF-8, so the round trip also covers text beyond
  // ASCII.
  check("clipboard round trip", port::write_clipboard_text("probe \xC2\xB7 text").ok());
  auto pasted = port::read_clipboard_text();
  check("clipboard holds the text", pasted.ok() && pasted->value_or("") == "probe \xC2\xB7 text",
        pasted.ok() ? pasted->value_or("(none)") : pasted.error());
  // A program started with this text could take it for an option, so a text with no scheme has to
  // be refused.
  check("open_url refuses a text without a scheme", !port::open_url("--help").ok());
  check("reveal_in_folder refuses a relative path", !port::reveal_in_folder("relative/file.txt").ok());

  port::TrayOptions tray;
  tray.tooltip = "Orvantide probe";
  tray.menu = {{"open", "Open Orvantide", true}, {"quit", "Quit", true}};
  auto made = port::create_tray(tray, {});
  check("tray without a tray host", made.ok(), made.ok() ? "" : made.error());
  if (made) {
    check("tray tooltip", port::set_tray_tooltip(*made, "Orvantide · 2 waiting").ok());
    check("tray item text", port::set_tray_menu_item_text(*made, "open", "Open Orvantide · 2 waiting").ok());
    check("unknown tray item", !port::set_tray_menu_item_text(*made, "none", "x").ok());
  }
}

void start_deadline() {
  base::spawn_thread("probe-deadline", [] {
    std::unique_lock<std::mutex> lock(probe.finished_mutex);
    // Returns false only when the time is up and the run is still unfinished; a stray wake-up just
    // goes back to waiting.
    if (!probe.finished_signal.wait_for(lock, kDeadline, [] { return probe.finished; })) {
      std::printf("FAILED deadline: stopped at stage %d\n", static_cast<int>(probe.stage));
      std::fflush(stdout);
      // Ends the process from this thread, so it works even when the event loop is stuck.
      port::end_process(3);
    }
  }).detach();
}

int run_window() {
  start_deadline();
  int code = port::run_event_loop(start_window);
  std::printf("probe done %d\n", code);
  return code;
}

int run_tray() {
  start_deadline();
  return port::run_event_loop([] {
    port::TrayOptions options;
    options.tooltip = "Orvantide probe";
    options.menu = {{"open", "Open Orvantide", true}, {"window-picker", "Find a window", true},
                    {"quit", "Quit", true}};
    options.show_menu_on_left_click = false;
    // Static because the callback uses it long after this start function has returned. It gets its
    // value once create_tray succeeds.
    static port::TrayId tray = 0;
    port::TrayCallbacks callbacks;
    callbacks.menu_item_chosen = [](const std::string& item) {
      std::printf("tray item chosen %s\n", item.c_str());
      std::fflush(stdout);
      if (item == "open") {
        check("tray item text", port::set_tray_menu_item_text(tray, "open", "Open Orvantide · 2 waiting").ok());
        check("tray tooltip", port::set_tray_tooltip(tray, "Orvantide · 2 waiting").ok());
      } else if (item == "quit") {
        // The icon is removed while the event loop still runs, since finish asks the loop to quit.
        check("tray removed", port::remove_tray(tray).ok());
        finish();
      }
    };
    auto made = port::create_tray(options, callbacks);
    check("tray created", made.ok(), made.ok() ? "" : made.error());
    // With no icon nothing could ever be chosen, so the run ends at once.
    if (!made) finish();
    else tray = *made;
  });
}

// Uses write because it may be called inside a signal handler, where printf is not allowed.
void write_out(const char* text) { (void)!write(STDOUT_FILENO, text, std::strlen(text)); }

// Kept in a global since the filter receives nothing but the fault. It has to be filled before the
// fault happens.
port::PreviousFaultFilter previous_filter;

void earlier_handler(int, siginfo_t*, void*) { write_out("earlier handler ran\n"); }

// Prints its own line first and then hands the fault on, so the output shows the filter ahead of
// the earlier handler.
port::FaultAction fault_filter(const port::NativeFault& fault) {
  write_out("filter saw ");
  write_out(fault.name);
  write_out("\n");
  return port::call_previous_fault_filter(previous_filter, fault);
}

int run_fault() {
  struct sigaction earlier {};
  earlier.sa_sigaction = earlier_handler;
  earlier.sa_flags = SA_SIGINFO;
  sigemptyset(&earlier.sa_mask);
  // Installed before the port's filter, which can only pass faults on to a handler that was there
  // when it was installed.
  sigaction(SIGSEGV, &earlier, nullptr);
  previous_filter = port::install_native_fault_filter(fault_filter);
  write_out(previous_filter.present() ? "earlier filter kept\n" : "no earlier filter\n");
  // The volatile target keeps the compiler from dropping the store that causes the fault.
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  // Printed only if the process outlives the fault, which the reader of the output can then tell.
  write_out("still running\n");
  return 0;
}

// Starts no deadline thread: the run waits for a signal from outside for as long as that takes.
int run_session_end() {
  return port::run_event_loop([] {
    auto installed = port::install_session_end_hook([](port::SessionEndReason reason) {
      // Builds the line from what actually happened. The thread part is missing when the hook runs
      // elsewhere, and any other reason for the end is marked.
      std::printf("session end%s%s\n", port::on_ui_thread() ? " on ui thread" : "",
                  reason == port::SessionEndReason::session_end ? "" : " (other reason)");
      std::fflush(stdout);
    });
    // If installing fails, the error text is printed where "hook ready" would stand.
    std::printf("%s\n", installed.ok() ? "hook ready" : installed.error().c_str());
    std::fflush(stdout);
  });
}

// The settings run: a window made with the settings the port acts on, beside its owner.
// Its page comes from a web context of its own (its data folder) and has an inline script
// that must not run; the program's own top-frame script reports once the page loaded.
constexpr const char* kSettingsTitle = "Orvantide settings probe";
constexpr const char* kSettingsPage =
    "<!doctype html><html><body>settings"
    "<script>window.dispatchEvent(new CustomEvent('orvantide-ipc-request', {detail: 'page script ran'}));</script>"
    "</body></html>";
// The text content of an element includes the text of script elements inside it. A report of
// exactly "loaded:settings" therefore also shows that the inline script is not in the loaded body.
constexpr const char* kProgramScript =
    "window.addEventListener('load', () => window.dispatchEvent("
    "new CustomEvent('orvantide-ipc-request', {detail: 'loaded:' + document.body.textContent})));";

int run_settings(const std::string& data_folder) {
  start_deadline();
  return port::run_event_loop([data_folder] {
    (void)port::register_uri_scheme("ovprobe", [](port::SchemeRequest, port::SchemeResponder respond) {
      respond(port::SchemeResponse{200, {{"Content-Type", "text/html"}}, kSettingsPage});
    });
    port::NativeWindowOptions owner_window;
    owner_window.title = "Orvantide owner probe";
    port::NativeWebviewOptions owner_view;
    owner_view.url = "about:blank";
    auto owner = port::create_window(owner_window, owner_view, {});
    check("owner window", owner.ok(), owner.ok() ? "" : owner.error());
    if (!owner) return finish();

    port::NativeWindowOptions window;
    window.title = kSettingsTitle;
    window.parent = *owner;
    window.window_classname = "orvantide-probe";
    window.theme = port::Theme::dark;
    window.visible_on_all_workspaces = true;
    window.always_on_bottom = true;
    window.focusable = false;
    window.transparent = true;
    port::NativeWebviewOptions webview;
    webview.url = "ovprobe://localhost/settings.html";
    webview.top_frame_scripts = {kProgramScript};
    webview.data_directory = data_folder;
    // Turns off the page's scripts, while the program's own top-frame script is still expected to
    // run and report.
    webview.javascript_disabled = true;
    webview.zoom_hotkeys_enabled = true;
    webview.background_colour = port::Colour{20, 40, 60, 255};

    // A copy that differs only in its proxy, so it asks for the same data folder under other
    // network settings.
    port::NativeWebviewOptions other_proxy = webview;
    other_proxy.proxy_url = "http://127.0.0.1:9";
    // Names a proxy but no data folder, which is the other combination that has to be refused.
    port::NativeWebviewOptions proxy_alone;
    proxy_alone.url = "about:blank";
    proxy_alone.proxy_url = "http://127.0.0.1:9";

    // Static so that it outlives this start function, as the callback fills it later.
    static std::vector<std::string> messages;
    port::WindowCallbacks callbacks;
    callbacks.ipc_message = [](port::IpcMessage message) {
      std::string body(message.body.view());
      messages.push_back(body);
      // Other messages are kept but not judged yet. An inline script would run while the page is
      // parsed, before the load event, so its message would already be in the list and make the
      // count 2.
      if (body.rfind("loaded:", 0) != 0) return;
      // The page came through the program's scheme in the window's own web context.
      check("the page is the program's", body == "loaded:settings", body);
      check("the page's own script did not run", messages.size() == 1, base::Json(messages).dump());
      auto facts = port::window_facts(message.window);
      check("the window keeps its own theme", facts.ok() && facts->theme == port::Theme::dark);
      std::printf("settings ready\n");
      std::fflush(stdout);
      // The window stays for the desktop's side of the checks; the test ends the run.
      std::lock_guard<std::mutex> lock(probe.finished_mutex);
      // Stops the deadline without quitting the event loop. Calling finish here would close the
      // window that the test still wants to look at.
      probe.finished = true;
      probe.finished_signal.notify_all();
    };
    auto made = port::create_window(window, webview, callbacks);
    check("settings window", made.ok(), made.ok() ? "" : made.error());
    if (!made) return finish();
    // Tried after the first window exists, because the conflict is with the proxy setting that
    // window already gave the folder.
    auto refused = port::create_window(window, other_proxy, {});
    check("a shared data folder keeps one proxy", !refused.ok(), refused.ok() ? "" : refused.error());
    auto alone = port::create_window(window, proxy_alone, {});
    check("a proxy needs a data folder of its own", !alone.ok(), alone.ok() ? "" : alone.error());
  });
}

}  // namespace

int main(int argc, char** argv) {
  // An unknown mode, or "settings" without its folder, falls through to the window run.
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "settings" && argc > 2) return run_settings(argv[2]);
  if (mode == "session-end") return run_session_end();
  if (mode == "tray") return run_tray();
  if (mode == "fault") return run_fault();
  return run_window();
}
