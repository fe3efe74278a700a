#pragma once
// One command call from a page, and the one reply it gets.
//
// Threads: the framework delivers a call on an IPC worker thread, unless its handler says
// the command never blocks (NeverBlocks): such a call runs on the thread that delivers
// the page's message, the UI thread included, and its answer goes back from there. A
// synchronous command answers within the handler's call, an asynchronous one moves the
// Invoke into a task (pools.h) and answers there. A Reply may be answered from any
// thread, once.
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "framework/app.h"

namespace framework {

// A payload of raw bytes (the page passed binary data instead of an argument object).
struct Bytes {
  std::string data;
};

using InvokePayload = std::variant<base::Json, Bytes>;

// The answer channel of one call: resolve with a JSON value or reject with a failure
// text (sent as a JSON string). Copies share one channel. The first answer is sent and
// every later one ignored; when the last copy goes away unanswered, the call is rejected
// with "Command <key> did not answer".
class Reply {
 public:
  // Appends the answer's JSON text to a string: ordered values keep their declared key
  // order and text handed on (resolve_text) reaches the page exactly as it came.
  using ValueWriter = std::function<void(std::string& out)>;
  // Receives the answer once; `write_value` puts its value into the text the sink sends,
  // so the value is written once, in place.
  using Sink = std::function<void(bool ok, const ValueWriter& write_value)>;
  Reply() = default;
  Reply(std::string command_key, Sink sink);

  // True when this was the call's first answer.
  bool resolve(const base::Json& value) const;
  // As resolve, keeping the value's key order (status and export replies, ...).
  bool resolve_ordered(const base::OrderedJson& value) const;
  // As resolve, with a JSON value that goes to the page as the very text given.
  bool resolve_text(const base::JsonText& value) const;
  bool reject(const std::string& text) const;
  bool answered() const;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

// The scope values a command receives with its call (allow and deny entries).
struct ScopeValues {
  std::vector<base::Json> allow;
  std::vector<base::Json> deny;
};

struct Invoke {
  App app;
  std::string key;      // the command as the page named it ("plugin:ovpage|put", "zyt_url")
  std::string command;  // what the handler matches: the part after "|" for plugin calls
  InvokePayload payload;
  std::string window_label;   // the calling window
  std::string webview_label;  // the calling webview (the window's own)
  std::string caller_url;     // the top document's URL, as the webview reports it
  std::any access;            // what the access gate matched; carried, read by few
  std::function<ScopeValues()> scope;  // the call's scope; empty when the gate gives none
  Reply reply;
};

// A command handler: true when it took the call (it, or a task it started, answers);
// false when the call is not its own (the framework answers "Command <key> not found").
using CommandHandler = std::function<bool(Invoke&)>;

// True for a command (as its handler matches it) that never blocks: no file, network or
// process I/O and no wait beyond a brief state lock. Such a command runs on the thread
// that delivers the call, which may be the UI thread; every other one on an IPC worker,
// so that no command can stall the window. Unset: none of the handler's commands.
using NeverBlocks = std::function<bool(std::string_view command)>;

// The access gate's view of a call, and its verdict. The gate runs before any handler.
struct GateRequest {
  std::string key;
  std::string window_label;
  std::string webview_label;
  std::string caller_url;
};

struct GateDecision {
  bool admitted = false;
  std::string refusal;  // the failure text of a refused call
  std::any access;
  std::function<ScopeValues()> scope;
};

using InvokeGate = std::function<GateDecision(const GateRequest&)>;

inline constexpr const char* kPluginPrefix = "plugin:";

// "Command <key> not found", the answer to a call nobody took.
std::string command_not_found_text(const std::string& key);

}  // namespace framework
