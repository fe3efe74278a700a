/*
 * Carries the answer to one command to its sink at most once. Copies of a Reply share one channel,
 * whose atomic flag lets the first answer through and turns later ones away. When the last copy
 * goes without an answer, the channel itself rejects the call, so the page isn't left waiting.
 */
#include <exception>

#include "framework/invoke.h"

namespace framework {

struct Reply::Channel {
  std::string key;
  Sink sink;
  std::atomic<bool> answered{false};

  template <class Value>
  bool send(bool ok, const Value& value) {
    // The writer refers to `value` by reference, so a sink must call it before it returns.
    return send_with(ok, [&value](std::string& out) { base::append_compact(out, value); });
  }

  bool send_with(bool ok, const ValueWriter& write_value) {
    // The exchange claims the answer in one step: of two racing threads, one sees false and sends.
    if (answered.exchange(true)) return false;
    try {
      if (sink) sink(ok, write_value);
    } catch (...) {
      // The page is gone or the text could not be sent; there is no one left to tell.
    }
    // True means this call claimed the answer, even if the sink threw.
    return true;
  }

  ~Channel() {
    if (!answered.load()) send(false, base::Json("Command " + key + " did not answer"));
  }
};

Reply::Reply(std::string command_key, Sink sink) : channel_(std::make_shared<Channel>()) {
  channel_->key = std::move(command_key);
  channel_->sink = std::move(sink);
}

bool Reply::resolve(const base::Json& value) const { return channel_ && channel_->send(true, value); }

bool Reply::resolve_ordered(const base::OrderedJson& value) const { return channel_ && channel_->send(true, value); }

bool Reply::resolve_text(const base::JsonText& value) const {
  return channel_ && channel_->send_with(true, [&value](std::string& out) { out.append(value.text); });
}

bool Reply::reject(const std::string& text) const {
  return channel_ && channel_->send_with(false, [&text](std::string& out) {
           base::append_compact(out, base::Json(text));
         });
}

bool Reply::answered() const { return channel_ && channel_->answered.load(); }

std::string command_not_found_text(const std::string& key) { return "Command " + key + " not found"; }

}  // namespace framework
