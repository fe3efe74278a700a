// The invoke path: a page's message becomes one Invoke, held against the access gate,
// routed to a plugin's handler or to the program's command handler, and answered once.
#include <exception>

#include "base/fatal.h"
#include "framework/core.h"
#include "framework/page_bridge.h"
#include "framework/uri_schemes.h"

namespace framework {
namespace {

constexpr const char* kNotTopFrameText = "IPC calls are only taken from the top frame of a window";

// Calls `handler` with the call; a throw goes to the fatal-error hook, as a failed task
// does, and the call is rejected. True when the handler took the call.
bool call_handler(const CommandHandler& handler, Invoke& invoke) {
  Reply reply = invoke.reply;
  std::string key = invoke.key;
  try {
    return handler(invoke);
  } catch (...) {
    base::run_fatal_hook(base::describe_exception(std::current_exception()));
    reply.reject("Command " + key + " failed with an internal error");
    return true;
  }
}

// Finds who takes a call: a plugin's handler for "plugin:<name>|<command>", else the
// program's handler. Sets Invoke::command to what the handler matches.
const CommandHandler* route(AppCore& core, Invoke& invoke) {
  const std::string& key = invoke.key;
  std::string_view prefix = kPluginPrefix;
  if (key.compare(0, prefix.size(), prefix) != 0) {
    invoke.command = key;
    return core.parts.command_handler ? &core.parts.command_handler : nullptr;
  }
  auto bar = key.find('|', prefix.size());
  if (bar == std::string::npos) return nullptr;
  std::string plugin_name = key.substr(prefix.size(), bar - prefix.size());
  invoke.command = key.substr(bar + 1);
  for (auto& plugin : core.parts.plugins) {
    if (plugin.name == plugin_name) return plugin.command_handler ? &plugin.command_handler : nullptr;
  }
  return nullptr;
}

void handle_ipc(const std::shared_ptr<AppCore>& core, const std::string& label, port::IpcMessage message) {
  auto request = parse_wire_request(message.body);
  if (!request) {
    // Without an id there is nobody to answer; a malformed call with one is told why.
    if (auto id = wire_request_id(message.body)) {
      message.reply(wire_reply(*id, false, base::OrderedJson("invalid IPC request: " + request.error())));
    }
    return;
  }
  std::uint64_t id = request->id;
  auto send = message.reply;
  Invoke invoke;
  invoke.app = app_of(core);
  invoke.key = request->key;
  invoke.payload = std::move(request->payload);
  invoke.window_label = label;
  invoke.webview_label = label;
  invoke.caller_url = message.top_document_url;
  invoke.reply = Reply(invoke.key, [send, id](bool ok, const std::string& value_text) {
    if (send) send(wire_reply_text(id, ok, value_text));
  });
  if (!message.is_top_frame) {
    invoke.reply.reject(kNotTopFrameText);
    return;
  }

  GateRequest gate_request{invoke.key, invoke.window_label, invoke.webview_label, invoke.caller_url};
  GateDecision decision = core->context.gate ? core->context.gate(gate_request) : default_gate(invoke.app, gate_request);
  if (!decision.admitted) {
    invoke.reply.reject(decision.refusal.empty() ? not_allowed_text(invoke.key) : decision.refusal);
    return;
  }
  invoke.access = std::move(decision.access);
  invoke.scope = std::move(decision.scope);

  const CommandHandler* handler = route(*core, invoke);
  Reply reply = invoke.reply;
  std::string key = invoke.key;
  bool taken = handler && call_handler(*handler, invoke);
  if (!taken) reply.reject(command_not_found_text(key));
}

}  // namespace

std::string not_allowed_text(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

GateDecision default_gate(const App& app, const GateRequest& request) {
  GateDecision decision;
  std::string_view prefix = kPluginPrefix;
  bool plugin_call = request.key.compare(0, prefix.size(), prefix) == 0;
  decision.admitted = !plugin_call && is_local_page(app, request.caller_url);
  if (!decision.admitted) decision.refusal = not_allowed_text(request.key);
  return decision;
}

void receive_ipc(const std::shared_ptr<AppCore>& core, const std::string& label, port::IpcMessage message) {
  std::weak_ptr<AppCore> weak = core;
  auto queued = core->ipc_pool.post([weak, label, message]() mutable {
    if (auto core = weak.lock()) handle_ipc(core, label, std::move(message));
  });
  (void)queued;  // a stopped pool means the application is going away
}

}  // namespace framework
