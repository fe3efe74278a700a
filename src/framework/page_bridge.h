#pragma once
// The page side of the framework: the script injected into the top frame of every
// webview, and the texts it exchanges with the native side over the port's bridge.
//
// Pages use window.__ORVANTIDE__.invoke and .listen; page_contract.md describes them
// with every command of the built-in plugins.
//
// Wire texts (JSON):
//   request  {"id": n, "cmd": key, "payload": value}  or  {"id": n, "cmd": key, "bytes": b64}
//   reply    {"id": n, "ok": true|false, "value": value}
//   event    {"event": name, "payload": value}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "framework/invoke.h"

namespace framework {

// The script that defines window.__ORVANTIDE__ over the port's DOM events.
const std::string& page_bridge_script();

struct WireRequest {
  std::uint64_t id = 0;
  std::string key;
  InvokePayload payload;
};

// Reads a request text; the error names what is wrong ("not_json", "no_id", ...).
base::Result<WireRequest> parse_wire_request(std::string_view text);
// The request's id when the text carries one, even when the rest is malformed.
std::optional<std::uint64_t> wire_request_id(std::string_view text);
std::string wire_reply(std::uint64_t id, bool ok, const base::OrderedJson& value);
// The reply's text up to its value ({"id":n,"ok":b,"value":), for a value written in place;
// kWireReplyEnd closes it.
std::string wire_reply_head(std::uint64_t id, bool ok);
inline constexpr char kWireReplyEnd = '}';
std::string wire_event(const std::string& event, const base::Json& payload);
// As above, the payload's keys in the order they were put.
std::string wire_event(const std::string& event, const base::OrderedJson& payload);
// The same, the payload given as JSON text and placed as it is.
std::string wire_event_text(const std::string& event, std::string_view payload_text);

}  // namespace framework
