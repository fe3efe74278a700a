#include <exception>

#include "framework/invoke.h"

namespace framework {

struct Reply::Channel {
  std::string key;
  Sink sink;
  std::atomic<bool> answered{false};

  bool send(bool ok, const base::OrderedJson& value) {
    if (answered.load()) return false;
    return send_text(ok, value.dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace));
  }

  bool send_text(bool ok, const std::string& text) {
    if (answered.exchange(true)) return false;
    try {
      if (sink) sink(ok, text);
    } catch (...) {
      // The page is gone or the text could not be sent; there is no one left to tell.
    }
    return true;
  }

  ~Channel() {
    if (!answered.load()) send(false, base::OrderedJson("Command " + key + " did not answer"));
  }
};

Reply::Reply(std::string command_key, Sink sink) : channel_(std::make_shared<Channel>()) {
  channel_->key = std::move(command_key);
  channel_->sink = std::move(sink);
}

bool Reply::resolve(base::Json value) const { return channel_ && channel_->send(true, base::OrderedJson(value)); }

bool Reply::resolve_ordered(base::OrderedJson value) const {
  return channel_ && channel_->send(true, std::move(value));
}

bool Reply::resolve_text(base::JsonText value) const { return channel_ && channel_->send_text(true, value.text); }

bool Reply::reject(std::string text) const { return channel_ && channel_->send(false, base::OrderedJson(std::move(text))); }

bool Reply::answered() const { return channel_ && channel_->answered.load(); }

std::string command_not_found_text(const std::string& key) { return "Command " + key + " not found"; }

}  // namespace framework
