// The handlers whose behaviour comes with their own parts of the shell. Until a part
// lands, its handler here does the least that keeps the program whole: commands are left
// unhandled (the framework answers "not found"), hooks do nothing, pages are not found.
// Each definition moves to its part's own file when that part lands.
#include "framework/state.h"
#include "main/handlers.h"
#include "main/links.h"

namespace shell {

bool dispatch_command(framework::Invoke&) { return false; }

base::Result<void> setup_app(framework::App& app, const std::shared_ptr<diagnostics::DiagnosticsStore>&) {
  auto pending = std::make_shared<Pending>();
  auto links = scan_link_args(framework::launch_arguments(app));
  if (links.size() > kPendingLinkLimit) links.resize(kPendingLinkLimit);
  queue_links(*pending, links);
  framework::register_state(app, pending);
  return base::ok();
}

void on_window_event(framework::Window&, framework::WindowEvent&) {}

void on_run_event(framework::App&, framework::RunEvent&) {}

bool page_store_command(framework::Invoke&) { return false; }

void serve_page(framework::SchemeContext&, port::SchemeRequest, port::SchemeResponder respond) {
  respond(port::SchemeResponse{404, {{"content-type", "text/plain"}, {"cache-control", "no-store"}}, ""});
}

void install_media_permissions(framework::Window&) {}

bool secure_plugin_invoke(framework::Invoke&) { return false; }

bool quorlets_post(framework::Invoke&) { return false; }

const std::string& frontend_diagnostics_script() {
  static const std::string none;
  return none;
}

}  // namespace shell
