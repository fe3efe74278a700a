/*
 * Builds two JavaScript texts by splicing shared event and handler names into literals, each once
 * on first use and then kept for the rest of the run.
 */
#include "port/linux/bridge_scripts.h"

#include "port/window.h"

namespace port::linux_port {
namespace {

// Escapes nothing, so `text` must hold no double quote, backslash or line break.
std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

}  // namespace

// A reply that is not a string and a rejected post are both dropped; the page then gets no reply
// event for that request.
const std::string& isolated_bridge_script() {
  static const std::string script =
      "(() => {\n"
      "  \"use strict\";\n"
      "  const handlers = window.webkit && window.webkit.messageHandlers;\n"
      "  const handler = handlers && handlers[" + quoted(kBridgeHandler) + "];\n"
      "  if (!handler) return;\n"
      "  const post = handler.postMessage.bind(handler);\n"
      "  window.addEventListener(" + quoted(kIpcRequestEvent) + ", (event) => {\n"
      "    const text = event.detail;\n"
      "    if (typeof text !== \"string\") return;\n"
      "    post(text).then((reply) => {\n"
      "      if (typeof reply !== \"string\") return;\n"
      "      window.dispatchEvent(new CustomEvent(" + quoted(kIpcReplyEvent) + ", { detail: reply }));\n"
      "    }, () => {});\n"
      "  });\n"
      "})();\n";
  return script;
}

const std::string& page_message_function() {
  static const std::string body =
      "window.dispatchEvent(new CustomEvent(" + quoted(kPageMessageEvent) + ", { detail: text }));";
  return body;
}

}  // namespace port::linux_port
