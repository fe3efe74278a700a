// The invoke path: a page's message becomes one Invoke, held against the access gate,
// routed to a plugin's handler or to the program's command handler, and answered once.
#include <exception>
#include <optional>
#include <string_view>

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

// Requests up to this size are read on the thread that delivers them, so that a command
// that never blocks can be answered there at once; a longer one is read on a worker, where
// its length can't hold the window up.
constexpr std::size_t kLongestRequestReadInline = 64 * 1024;

struct Route {
  const CommandHandler* handler = nullptr;  // null: nobody takes the call
  const NeverBlocks* never_blocks = nullptr;
  std::string_view command;  // what the handler matches, a part of the key
};

// Finds who takes a call: a plugin's handler for "plugin:<name>|<command>", else the
// program's handler.
Route route(const AppCore& core, std::string_view key) {
  std::string_view prefix = kPluginPrefix;
  if (!key.starts_with(prefix)) {
    if (!core.parts.command_handler) return {};
    return Route{&core.parts.command_handler, &core.parts.command_never_blocks, key};
  }
  auto bar = key.find('|', prefix.size());
  if (bar == std::string_view::npos) return {};
  std::string_view plugin_name = key.substr(prefix.size(), bar - prefix.size());
  for (const auto& plugin : core.parts.plugins) {
    if (plugin.name != plugin_name) continue;
    if (!plugin.command_handler) return {};
    return Route{&plugin.command_handler, &plugin.never_blocks, key.substr(bar + 1)};
  }
  return {};
}

bool never_blocks(const Route& route) {
  return route.handler && route.never_blocks && *route.never_blocks && (*route.never_blocks)(route.command);
}

// Reads the message's request; a malformed one is answered (when it names an id) and
// gives none.
std::optional<WireRequest> read_request(const port::IpcMessage& message) {
  auto request = parse_wire_request(message.body);
  if (request) return std::move(*request);
  // Without an id there is nobody to answer; a malformed call with one is told why.
  if (auto id = wire_request_id(message.body)) {
    message.reply(wire_reply(*id, false, base::OrderedJson("invalid IPC request: " + request.error())));
  }
  return std::nullopt;
}

void handle_request(const std::shared_ptr<AppCore>& core, const std::string& label, port::IpcMessage message,
                    WireRequest request) {
  std::uint64_t id = request.id;
  Invoke invoke;
  invoke.app = app_of(core);
  invoke.key = std::move(request.key);
  invoke.payload = std::move(request.payload);
  invoke.window_label = label;
  invoke.webview_label = label;
  invoke.caller_url = std::move(message.top_document_url);
  invoke.reply = Reply(invoke.key, [send = std::move(message.reply), id](bool ok, const Reply::ValueWriter& write) {
    if (!send) return;
    std::string text = wire_reply_head(id, ok);
    write(text);
    text.push_back(kWireReplyEnd);
    send(std::move(text));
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

  Route found = route(*core, invoke.key);
  invoke.command = std::string(found.command);
  Reply reply = invoke.reply;
  std::string key = invoke.key;
  bool taken = found.handler && call_handler(*found.handler, invoke);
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
  if (message.body.size() > kLongestRequestReadInline) {
    auto queued = core->ipc_pool.post([weak, label, message = std::move(message)]() mutable {
      auto core = weak.lock();
      if (!core) return;
      if (auto request = read_request(message)) handle_request(core, label, std::move(message), std::move(*request));
    });
    (void)queued;  // a stopped pool means the application is going away
    return;
  }
  auto request = read_request(message);
  if (!request) return;
  // A call from another frame is refused at once, wherever it is read.
  if (!message.is_top_frame || never_blocks(route(*core, request->key))) {
    handle_request(core, label, std::move(message), std::move(*request));
    return;
  }
  auto queued = core->ipc_pool.post(
      [weak, label, message = std::move(message), request = std::move(*request)]() mutable {
        if (auto core = weak.lock()) handle_request(core, label, std::move(message), std::move(request));
      });
  (void)queued;  // a stopped pool means the application is going away
}

}  // namespace framework
