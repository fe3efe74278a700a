// The handlers whose behaviour comes with their own parts of the shell. Until a part
// lands, its handler here does the least that keeps the program whole: commands are left
// unhandled (the framework answers "not found"), hooks do nothing, pages are not found.
// Each definition moves to its part's own file when that part lands.
#include "base/text.h"
#include "diagnostics/frontend_script.h"
#include "diagnostics/writer.h"
#include "framework/deep_link.h"
#include "main/handlers.h"

namespace shell {

bool dispatch_command(framework::Invoke&) { return false; }

base::Result<void> setup_app(framework::App&, const std::shared_ptr<diagnostics::DiagnosticsStore>&) {
  return base::ok();
}

void on_window_event(framework::Window&, framework::WindowEvent&) {}

void on_run_event(framework::App&, framework::RunEvent&) {}

void receive_links(framework::App& app, std::vector<std::string> arguments, std::string) {
  framework::handle_cli_arguments(app, arguments);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (base::starts_with_ascii_ci(base::trim_unicode(arguments[i]), "orvantide:")) {
      diagnostics::record("links.received", base::Json::object());
      return;
    }
  }
}

bool page_store_command(framework::Invoke&) { return false; }

void serve_page(framework::SchemeContext&, port::SchemeRequest, port::SchemeResponder respond) {
  respond(port::SchemeResponse{404, {{"content-type", "text/plain"}, {"cache-control", "no-store"}}, ""});
}

void install_media_permissions(framework::Window&) {}

bool secure_plugin_invoke(framework::Invoke&) { return false; }

bool quorlets_post(framework::Invoke&) { return false; }

const std::string& frontend_diagnostics_script() { return diagnostics::frontend_script(); }

}  // namespace shell
