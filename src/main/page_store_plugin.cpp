// The `ovpage` plugin's commands (`put`, `release`) and its URI scheme, handed to the page
// store with the clock read and the page URL in the form this web engine loads.
#include <array>
#include <chrono>

#include "framework/state.h"
#include "framework/uri_schemes.h"
#include "main/command_call.h"
#include "main/handlers.h"
#include "main/page_store.h"

namespace shell {
namespace {

constexpr const char* kPageScheme = "ovpage";

constexpr std::array kPutDeclares = {argument("html", ArgumentType::text), state(StateKey::store)};
constexpr std::array kReleaseDeclares = {argument("url", ArgumentType::text), state(StateKey::store)};

// "ovpage://localhost/" on engines that serve the custom scheme itself, else its http form.
std::string page_url_prefix() { return framework::scheme_origin(port::local_origin_style(), kPageScheme) + "/"; }

void put(framework::Invoke& invoke) {
  const base::Instant now = std::chrono::steady_clock::now();
  auto call = decode_call(invoke, kPutDeclares);
  if (!call) {
    invoke.reply.reject(call.error());
    return;
  }
  // The decoded text is taken over, not copied again: it may be tens of megabytes.
  std::string html = std::move(call->arguments["html"].get_ref<std::string&>());
  auto url = put_page(*call->store, std::move(html), now, page_url_prefix());
  if (!url) {
    invoke.reply.reject(url.error());
    return;
  }
  invoke.reply.resolve(*url);
}

void release(framework::Invoke& invoke) {
  auto call = decode_call(invoke, kReleaseDeclares);
  if (!call) {
    invoke.reply.reject(call.error());
    return;
  }
  release_page(*call->store, call->text("url"));
  invoke.reply.resolve(nullptr);
}

}  // namespace

bool page_store_command(framework::Invoke& invoke) {
  if (invoke.command == "put") {
    put(invoke);
    return true;
  }
  if (invoke.command == "release") {
    release(invoke);
    return true;
  }
  return false;
}

void serve_page(framework::SchemeContext& context, port::SchemeRequest request, port::SchemeResponder respond) {
  const base::Instant now = std::chrono::steady_clock::now();
  auto store = framework::state<PageStore>(context.app);
  // Before the plugin's setup there is no store: every page is unknown.
  respond(store ? page_response(*store, request, now) : page_not_found());
}

}  // namespace shell
