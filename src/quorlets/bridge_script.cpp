/*
 * Builds both ends of a text channel into a page: the script that defines window.__QUORLETS__, and
 * the JSON envelope its listener unpacks. The script drops an envelope unless `quorlets` and
 * `text` are both strings, so the two functions must change together.
 */
#include "quorlets/bridge_script.h"

#include "base/json.h"
#include "port/window.h"

namespace quorlets {

const std::string& bridge_script() {
  // Exits early unless window.__ORVANTIDE__ exists, so it must run after the script that defines
  // it. Handlers are copied before the calls: one added during delivery waits for the next
  // message. A handler's error is rethrown from a timer, so the others still run.
  static const std::string script = std::string(R"JS((function () {
  'use strict';
  if (window.__QUORLETS__ || !window.__ORVANTIDE__) return;
  var invoke = window.__ORVANTIDE__.invoke;
  var handlers = new Set();
  window.addEventListener(')JS") + port::kPageMessageEvent + R"JS(', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    if (!m || typeof m.quorlets !== 'string' || typeof m.text !== 'string') return;
    Array.from(handlers).forEach(function (handler) {
      try { handler({ kind: m.quorlets, text: m.text }); }
      catch (err) { setTimeout(function () { throw err; }); }
    });
  });
  Object.defineProperty(window, '__QUORLETS__', {
    value: Object.freeze({
      post: function (message) { return invoke('plugin:quorlets-engine|post', { message: String(message) }); },
      onMessage: function (handler) {
        if (typeof handler !== 'function') throw new TypeError('onMessage needs a function');
        handlers.add(handler);
        return function () { handlers.delete(handler); };
      }
    })
  });
})();
)JS";
  return script;
}

std::string page_message(std::string_view kind, std::string_view text) {
  // Kind "steer" with text "hi" reaches handlers as { kind: "steer", text: "hi" }.
  return base::to_compact(base::Json{{"quorlets", std::string(kind)}, {"text", std::string(text)}});
}

}  // namespace quorlets
