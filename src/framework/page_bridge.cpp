/*
 * Builds the script that gives a page its invoke and listen functions, and reads and writes the
 * JSON texts that pass between page and native side. A call leaves the page as a request text
 * carrying an id, parse_wire_request turns it into a WireRequest, and a reply text with the same
 * id settles the waiting promise. Events travel one way, matched to the page's handlers by name
 * instead of by id. The key names in the script and in the functions below must agree, since
 * nothing but the text connects them.
 */
#include "framework/page_bridge.h"

#include "base/crypto.h"
#include "port/window.h"

namespace framework {
namespace {

// The replace handler puts U+FFFD in place of invalid bytes, where the default handler would
// throw. The indent of -1 keeps the text on one line.
std::string dump(const base::Json& value) {
  // A text that is not valid UTF-8 (a file's bytes, a path) must not stop the answer.
  return value.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

// The event names are spliced into single-quoted JavaScript strings without escaping, so they must
// hold no quote, backslash or line break. The script returns at once if the object already exists,
// so running it again in a page keeps the pending calls and listeners.
std::string build_script() {
  // invoke stores the promise's functions in pending before it dispatches this event, so even a
  // reply sent during the dispatch finds them. Arguments that cannot be turned into JSON reject
  // the promise before anything is stored or sent.
  std::string request = port::kIpcRequestEvent;
  // The first reply removes its id from pending, so a second one with that id is ignored, as is a
  // detail that does not parse.
  std::string reply = port::kIpcReplyEvent;
  // Handlers are copied to an array before the calls, so one that stops listening meanwhile does
  // not disturb the round. An exception is thrown again from a timer, which lets the remaining
  // handlers run.
  std::string message = port::kPageMessageEvent;
  // Bytes become text in slices of 0x8000, because apply passes each byte as an argument and
  // engines limit their number. listen wraps every handler in a new function, so the same handler
  // added twice is called twice and stopped separately. Stopping takes effect in the page at once,
  // but the unlisten call waits for the id from listen and is left out if that failed.
  return R"JS((function () {
  'use strict';
  if (window.__ORVANTIDE__) return;
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();
  function toBase64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  window.addEventListener(')JS" + reply + R"JS(', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    var waiting = pending.get(m.id);
    if (!waiting) return;
    pending.delete(m.id);
    if (m.ok) waiting.resolve(m.value); else waiting.reject(m.value);
  });
  window.addEventListener(')JS" + message + R"JS(', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    var handlers = listeners.get(m.event);
    if (!handlers) return;
    Array.from(handlers).forEach(function (handler) {
      try { handler({ event: m.event, payload: m.payload }); }
      catch (err) { setTimeout(function () { throw err; }); }
    });
  });
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var request = { id: id, cmd: String(cmd) };
      if (args instanceof ArrayBuffer) args = new Uint8Array(args);
      if (args instanceof Uint8Array) request.bytes = toBase64(args);
      else request.payload = args === undefined ? {} : args;
      var text;
      try { text = JSON.stringify(request); } catch (err) { reject(String(err)); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      window.dispatchEvent(new CustomEvent(')JS" + request + R"JS(', { detail: text }));
    });
  }
  // Listening goes through the event plugin, so the framework knows the page's
  // listeners; events reach the handler from the moment listen returns.
  function listen(event, handler) {
    event = String(event);
    var handlers = listeners.get(event);
    if (!handlers) { handlers = new Set(); listeners.set(event, handlers); }
    var entry = function (e) { handler(e); };
    handlers.add(entry);
    var registered = invoke('plugin:event|listen', { event: event }).catch(function () { return null; });
    var stopped = false;
    return function () {
      if (stopped) return;
      stopped = true;
      handlers.delete(entry);
      registered.then(function (id) {
        if (id !== null) invoke('plugin:event|unlisten', { event: event, id: id }).catch(function () {});
      });
    };
  }
  Object.defineProperty(window, '__ORVANTIDE__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, configurable: false
  });
})();
)JS";
}

}  // namespace

const std::string& page_bridge_script() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::string script = build_script();
  return script;
}

base::Result<WireRequest> parse_wire_request(std::string_view text) {
  // A key given twice is refused, never read as its last value: what a command is asked
  // to do must not depend on which of two values a reader keeps.
  auto parsed = base::parse_json_strict(text);
  // Only "invalid" is renamed; other errors of the strict reader reach the caller unchanged.
  if (!parsed) return base::fail(parsed.error() == "invalid" ? std::string("not_json") : parsed.error());
  base::Json& message = *parsed;
  if (!message.is_object()) return base::fail("not_object");
  auto id = message.find("id");
  // Only a non-negative integer counts as an id: -1, 1.5 and "7" all end in no_id.
  if (id == message.end() || !id->is_number_unsigned()) return base::fail("no_id");
  WireRequest request;
  request.id = id->get<std::uint64_t>();
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return base::fail("no_cmd");
  request.key = cmd->get<std::string>();
  auto bytes = message.find("bytes");
  // When both keys are present, bytes win and payload is ignored.
  if (bytes != message.end()) {
    if (!bytes->is_string()) return base::fail("bad_bytes");
    auto decoded = base::base64_decode(bytes->get<std::string>());
    if (!decoded) return base::fail("bad_bytes");
    request.payload = Bytes{std::move(*decoded)};
  } else {
    // A missing payload becomes an empty object, but an explicit null stays null.
    auto payload = message.find("payload");
    // Taken out of the parsed message, which is dropped next: the payload is never copied.
    request.payload = payload == message.end() ? base::Json::object() : std::move(*payload);
  }
  return request;
}

std::optional<std::uint64_t> wire_request_id(std::string_view text) {
  // Read apart from parse_wire_request, so that a refused request can still be answered by id:
  // {"id":7} fails there with no_cmd but gives 7 here.
  auto parsed = base::parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto id = parsed->find("id");
  if (id == parsed->end() || !id->is_number_unsigned()) return std::nullopt;
  return id->get<std::uint64_t>();
}

std::string wire_reply(std::uint64_t id, bool ok, const base::OrderedJson& value) {
  // Head, value and end make one object: id 7, true and a null value give
  // {"id":7,"ok":true,"value":null}.
  std::string text = wire_reply_head(id, ok);
  base::append_compact(text, value);
  text.push_back(kWireReplyEnd);
  return text;
}

std::string wire_reply_head(std::uint64_t id, bool ok) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":" + (ok ? "true" : "false") + ",\"value\":";
}

std::string wire_event(const std::string& event, const base::Json& payload) {
  return wire_event_text(event, dump(payload));
}

std::string wire_event_text(const std::string& event, std::string_view payload_text) {
  // The name is written as a JSON string, so quotes in it are escaped. The payload text is not
  // checked, so it must already be one complete JSON value.
  std::string text = "{\"event\":" + dump(base::Json(event)) + ",\"payload\":";
  text.append(payload_text);
  text.push_back('}');
  return text;
}

std::string wire_event(const std::string& event, const base::OrderedJson& payload) {
  // Serialised here with the settings of dump, which takes a base::Json and so would not keep the
  // order of the keys.
  return wire_event_text(event, payload.dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace));
}

}  // namespace framework
