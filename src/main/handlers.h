#pragma once
// The handlers start-up registers with the framework on behalf of the other parts of the
// shell. Start-up only passes the framework's arguments through; what each one does is
// its own part's.
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "diagnostics/store.h"
#include "framework/invoke.h"
#include "framework/run_events.h"
#include "framework/uri_schemes.h"
#include "framework/windows.h"

namespace shell {

// The application's command handler: every call not addressed to a plugin.
bool dispatch_command(framework::Invoke& call);
// The setup routine, run once when the loop is first ready.
base::Result<void> setup_app(framework::App& app, const std::shared_ptr<diagnostics::DiagnosticsStore>& store);
void on_window_event(framework::Window& window, framework::WindowEvent& event);
void on_run_event(framework::App& app, framework::RunEvent& event);
// The single-instance callback: a later launch's arguments (program first) and folder.
void receive_links(framework::App& app, std::vector<std::string> arguments, std::string working_folder);

// `ovpage`: the page store's commands and its scheme.
bool page_store_command(framework::Invoke& call);
void serve_page(framework::SchemeContext& context, port::SchemeRequest request, port::SchemeResponder respond);
// `secure`: the secure-storage commands.
bool secure_plugin_invoke(framework::Invoke& call);
// `quorlets-engine`: messages from the service's pages.
bool quorlets_post(framework::Invoke& call);
// `orvantide-diagnostics`: the front-end diagnostics script for the top frame.
const std::string& frontend_diagnostics_script();

}  // namespace shell
