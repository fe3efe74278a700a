#pragma once
// The page side of the framework: the script injected into the top frame of every
// webview, and the texts it exchanges with the native side over the port's bridge.
//
// Pages use:
//   window.__ORVANTIDE__.invoke(command, args) -> Promise   (args: an object, or a
//       Uint8Array/ArrayBuffer for a bytes payload); resolves with the JSON reply or
//       rejects with the failure text
//   window.__ORVANTIDE__.listen(event, handler) -> unlisten function; handler gets
//       {event, payload}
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
std::string wire_event(const std::string& event, const base::Json& payload);
// As above, the payload's keys in the order they were put.
std::string wire_event(const std::string& event, const base::OrderedJson& payload);

}  // namespace framework
