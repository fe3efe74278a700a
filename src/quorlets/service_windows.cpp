#include "quorlets/service_windows.h"

#include <chrono>
#include <exception>
#include <future>

#include "framework/events.h"
#include "framework/state.h"
#include "port/event_loop.h"
#include "port/opener.h"
#include "port/window.h"
#include "quorlets/bridge_script.h"

namespace quorlets {
namespace {

// A window operation that does not come back within this is reported as failed; the UI
// thread is then stuck and the caller should not hang with it.
constexpr auto kUiWait = std::chrono::seconds(30);

constexpr const char* kMessageKey = "message";

std::shared_ptr<ServiceWindows> service_state(const framework::App& app) {
  return framework::state<ServiceWindows>(app);
}

using Outcome = std::promise<base::Result<void>>;

// The outcome of a task on the UI thread; `lost` when the task never ran (the loop ended,
// the window went) or did not answer in time.
base::Result<void> wait_for_outcome(std::future<base::Result<void>> outcome, const char* lost) {
  if (outcome.wait_for(kUiWait) != std::future_status::ready) return base::fail(std::string(lost));
  try {
    return outcome.get();
  } catch (const std::exception&) {  // the task was dropped unrun
    return base::fail(std::string(lost));
  }
}

// Runs `work` on the UI thread and waits for its outcome, so that looking a window up and
// creating it is one step no other call can come between.
base::Result<void> on_ui_and_wait(std::function<base::Result<void>()> work) {
  if (port::on_ui_thread()) return work();
  auto promise = std::make_shared<Outcome>();
  auto outcome = promise->get_future();
  auto queued = port::run_on_main_thread([promise, work = std::move(work)] {
    try {
      promise->set_value(work());
    } catch (...) {
      promise->set_value(base::fail(std::string(kWindowsUnavailable)));
    }
  });
  if (!queued) return base::fail(std::string(kWindowsUnavailable));
  return wait_for_outcome(std::move(outcome), kWindowsUnavailable);
}

// Hands `text` to the page when it is the service's; checked on the UI thread at delivery,
// so a page that has just gone elsewhere gets nothing.
base::Result<void> deliver_now(port::WindowId id, const ServiceSite& site, const std::string& text) {
  auto url = port::webview_url(id);
  if (!url || !is_service_page(*url, site)) return base::fail(std::string(kNotServicePage));
  return port::post_page_message(id, text);
}

bool judge_page_move(const framework::App& app, const std::string& url) {
  auto windows = service_state(app);
  if (!windows) return false;
  switch (judge_navigation(url, windows->site)) {
    case NavigationVerdict::load: return true;
    case NavigationVerdict::system_browser: (void)port::open_url(url); return false;
    case NavigationVerdict::refuse: return false;
  }
  return false;
}

bool judge_new_window(const framework::App& app, const std::string& label, const std::string& url) {
  auto windows = service_state(app);
  if (!windows) return false;
  switch (judge_navigation(url, windows->site)) {
    case NavigationVerdict::load:
      // The service's own page loads in the window that asked, once the request is over.
      (void)port::run_on_main_thread([app, label, url] {
        if (auto window = framework::find_window(app, label)) (void)framework::navigate(*window, url);
      });
      return false;
    case NavigationVerdict::system_browser: (void)port::open_url(url); return false;
    case NavigationVerdict::refuse: return false;
  }
  return false;
}

framework::WindowOptions service_window(const framework::App& app, const std::string& label, std::string url,
                                        std::string title) {
  framework::WindowOptions options;
  options.label = label;
  options.url = std::move(url);
  options.title = std::move(title);
  options.center = true;
  options.receives_broadcasts = false;
  options.init_scripts.push_back(bridge_script());
  options.on_navigation = [app](const std::string& to) { return judge_page_move(app, to); };
  options.on_new_window = [app, label](const std::string& to) { return judge_new_window(app, label, to); };
  return options;
}

// The connect page gets the steer of the open that loaded it, once.
void connect_page_loaded(const framework::App& app, port::PageLoadStage stage, const std::string& url) {
  if (stage != port::PageLoadStage::finished) return;
  auto windows = service_state(app);
  if (!windows || !is_service_page(url, windows->site)) return;
  std::optional<std::string> steer;
  {
    std::lock_guard<std::mutex> lock(windows->mutex);
    steer.swap(windows->pending_steer);
  }
  auto window = framework::find_window(app, kConnectLabel);
  if (!steer || !window) return;
  (void)framework::with_native_webview(*window, [site = windows->site, text = page_message("steer", *steer)](
                                                    port::WindowId id) { (void)deliver_now(id, site, text); });
}

base::Result<void> close_if_open(const framework::App& app, const char* label) {
  return on_ui_and_wait([app, label]() -> base::Result<void> {
    if (auto window = framework::find_window(app, label)) return framework::close(*window);
    return base::ok();
  });
}

}  // namespace

base::Result<void> open_connect(const framework::App& app, const ConnectRequest& request) {
  auto windows = service_state(app);
  if (!windows) return base::fail(std::string(kWindowsUnavailable));
  if (auto checked = check_connect_url(request.url, windows->site); !checked) return checked;
  if (auto checked = check_text(request.title, "title", kTitleLimit, true); !checked) return checked;
  if (request.steer) {
    if (auto checked = check_text(*request.steer, "steer", kSteerLimit); !checked) return checked;
  }
  {
    std::lock_guard<std::mutex> lock(windows->mutex);
    windows->pending_steer = request.steer;
  }
  std::string title = request.title.empty() ? std::string(kConnectTitle) : request.title;
  return on_ui_and_wait([app, url = request.url, title]() -> base::Result<void> {
    if (auto window = framework::find_window(app, kConnectLabel)) {
      if (auto moved = framework::navigate(*window, url); !moved) return moved;
      (void)framework::set_title(*window, title);
      (void)framework::unminimize(*window);
      (void)framework::show(*window);
      (void)framework::focus(*window);
      return base::ok();
    }
    auto options = service_window(app, kConnectLabel, url, title);
    options.width = 480;
    options.height = 720;
    options.on_page_load = [app](port::PageLoadStage stage, const std::string& loaded) {
      connect_page_loaded(app, stage, loaded);
    };
    return framework::create_window(app, std::move(options));
  });
}

base::Result<void> close_connect(const framework::App& app) { return close_if_open(app, kConnectLabel); }

base::Result<void> start_engine(const framework::App& app, bool reload) {
  auto windows = service_state(app);
  if (!windows) return base::fail(std::string(kWindowsUnavailable));
  std::string url = engine_url(windows->site);
  return on_ui_and_wait([app, url, reload]() -> base::Result<void> {
    if (auto window = framework::find_window(app, kEngineLabel)) {
      return reload ? framework::navigate(*window, url) : base::ok();
    }
    // The engine works for the dashboard in the background; its window is not shown.
    auto options = service_window(app, kEngineLabel, url, kEngineTitle);
    options.visible = false;
    options.focus = false;
    options.skip_taskbar = true;
    return framework::create_window(app, std::move(options));
  });
}

base::Result<void> stop_engine(const framework::App& app) { return close_if_open(app, kEngineLabel); }

base::Result<void> send_to_engine(const framework::App& app, const std::string& message) {
  auto windows = service_state(app);
  if (!windows) return base::fail(std::string(kWindowsUnavailable));
  if (auto checked = check_text(message, kMessageKey, kMessageLimit); !checked) return checked;
  auto window = framework::find_window(app, kEngineLabel);
  if (!window) return base::fail(std::string(kEngineNotOpen));
  auto promise = std::make_shared<Outcome>();
  auto outcome = promise->get_future();
  auto posted = framework::with_native_webview(
      *window, [promise, site = windows->site, text = page_message(kMessageKey, message)](port::WindowId id) {
        promise->set_value(deliver_now(id, site, text));
      });
  if (!posted) return base::fail(std::string(kEngineNotOpen));
  return wait_for_outcome(std::move(outcome), kEngineNotOpen);
}

bool handle_plugin_call(framework::Invoke& call) {
  if (call.command != "post") return false;
  const char* event = call.window_label == kConnectLabel ? kPageEvent
                      : call.window_label == kEngineLabel ? kEngineEvent
                                                          : nullptr;
  auto windows = service_state(call.app);
  // The access policy admits only the service's pages of the two windows; a call that got
  // here otherwise is refused all the same.
  if (!event || !windows || !is_service_page(call.caller_url, windows->site)) {
    call.reply.reject("Command " + call.key + " not allowed by ACL");
    return true;
  }
  const auto* payload = std::get_if<base::Json>(&call.payload);
  if (!payload || !payload->is_object() || !payload->contains(kMessageKey) || !(*payload)[kMessageKey].is_string()) {
    call.reply.reject("invalid args `message` for command `post`: expected a text");
    return true;
  }
  const std::string& message = (*payload)[kMessageKey].get_ref<const std::string&>();
  if (auto checked = check_text(message, kMessageKey, kMessageLimit); !checked) {
    call.reply.reject(checked.error());
    return true;
  }
  if (!framework::emit_to(call.app, kDashboardLabel, event, base::Json{{kMessageKey, message}})) {
    call.reply.reject(kDashboardNotOpen);
    return true;
  }
  call.reply.resolve(nullptr);
  return true;
}

void window_destroyed(const framework::App& app, const std::string& label) {
  if (label == kDashboardLabel) {
    // The service windows work for the dashboard alone; a hidden engine window left behind
    // would keep the program running with nothing on screen. Queued, since this runs within
    // the dashboard's own destruction.
    (void)port::run_on_main_thread([app] {
      for (const char* service : {kConnectLabel, kEngineLabel}) {
        if (auto window = framework::find_window(app, service)) (void)framework::destroy(*window);
      }
    });
    return;
  }
  if (label != kConnectLabel) return;
  if (auto windows = service_state(app)) {
    std::lock_guard<std::mutex> lock(windows->mutex);
    windows->pending_steer.reset();
  }
  (void)framework::emit_to(app, kDashboardLabel, kConnectClosedEvent, nullptr);
}

}  // namespace quorlets
