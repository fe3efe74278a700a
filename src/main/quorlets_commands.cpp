/*
 * Connects the dashboard's service-window commands to the quorlets functions. Arguments are read
 * by name from the decoded call, and the outcome passes through answer to become the reply. The
 * plugin handler quorlets_post goes another way: it forwards the raw call and returns the
 * handler's bool unchanged.
 */
#include "main/quorlets_commands.h"

#include "config/deployment.h"
#include "main/handlers.h"

namespace shell {
namespace {

// A failure keeps its own text; success becomes JSON null, since a void result has no value to
// send.
CommandOutcome answer(const base::Result<void>& done) {
  if (!done) return base::fail(done.error());
  return base::OrderedJson(nullptr);
}

}  // namespace

std::shared_ptr<quorlets::ServiceWindows> product_service_windows() {
  auto windows = std::make_shared<quorlets::ServiceWindows>();
  windows->site.web_host = std::string(config::kServiceWebHost);
  return windows;
}

CommandOutcome quorlets_connect_open(CommandCall& call) {
  return answer(quorlets::open_connect(call.app, {call.text("url"), call.text("title"), call.optional_text("steer")}));
}

CommandOutcome quorlets_connect_close(CommandCall& call) { return answer(quorlets::close_connect(call.app)); }

CommandOutcome quorlets_engine_start(CommandCall& call) {
  return answer(quorlets::start_engine(call.app, call.boolean("reload")));
}

CommandOutcome quorlets_engine_stop(CommandCall& call) { return answer(quorlets::stop_engine(call.app)); }

CommandOutcome quorlets_engine_send(CommandCall& call) {
  return answer(quorlets::send_to_engine(call.app, call.text("message")));
}

bool quorlets_post(framework::Invoke& call) { return quorlets::handle_plugin_call(call); }

}  // namespace shell
