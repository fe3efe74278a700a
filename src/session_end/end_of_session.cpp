#include "session_end/end_of_session.h"

#include "diagnostics/writer.h"
#include "session_end/session_ending.h"

namespace session_end {

std::string_view reason_text(port::SessionEndReason reason) {
  switch (reason) {
    case port::SessionEndReason::session_end: return "session_end";
    case port::SessionEndReason::restart_manager: return "restart_manager";
  }
  return "session_end";
}

void end_session(const framework::App& app, port::SessionEndReason reason, const EndProcess& end_process) {
  if (!raise_session_ending()) {
    end_process(0);
    return;
  }
  diagnostics::record_critical("shutdown.intent", {{"reason", reason_text(reason)}});
  // The flag is up before the shut-down runs, so its staged-update step defers.
  framework::shut_down_for_session_end(app);
  end_process(0);
}

// The hook keeps its own copy of app and owns end_process, so neither depends on the caller's
// variables.
bool install_session_end_hook(const framework::App& app, EndProcess end_process) {
  auto installed = port::install_session_end_hook(
      [app, end_process = std::move(end_process)](port::SessionEndReason reason) {
        end_session(app, reason, end_process);
      });
  return installed.ok();
}

}  // namespace session_end
