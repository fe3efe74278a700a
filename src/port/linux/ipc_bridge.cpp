/*
 * Carries text between a page and the program, both ways. A script message from the page is parked
 * in its window's pending_replies under a fresh number and handed to the ipc_message callback with
 * a reply function that knows only the window id and that number. Calling the function leads back
 * to the UI thread, where the entry is looked up, removed and answered. In the other direction,
 * post_page_message runs a script function in the bridge's world. A window's content manager is
 * made first, then connected, and released at the end, which drops whatever is still unanswered.
 */
#include "port/linux/ipc_bridge.h"

#include <atomic>
#include <memory>

#include "port/event_loop.h"
#include "port/linux/bridge_scripts.h"
#include "port/linux/toolkit.h"

namespace port::linux_port {
namespace {

inline constexpr const char* kNoHandlerText = "no IPC handler";

// A null `world` puts the script in the page's own world, where page code can see what it defines.
void add_top_frame_script(WebKitUserContentManager* content, const std::string& source,
                          const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Looks everything up again by id and number, so a reply that comes after the window or its entry
// is gone does nothing.
void send_reply(WindowId id, std::uint64_t number, std::string text) {
  LinuxWindow* window = find_window(id);
  if (!window) return;
  auto found = window->pending_replies.find(number);
  if (found == window->pending_replies.end()) return;
  PendingReply pending = found->second;
  // With the entry erased, this function alone owns the two references in `pending` and drops them
  // at its end.
  window->pending_replies.erase(found);
  make_valid_utf8(text);
  // The engine reads the reply from the string itself, which the bytes own from here on.
  auto* kept = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(kept->data(), kept->size(),
                                             [](gpointer string) { delete static_cast<std::string*>(string); }, kept);
  JSCValue* value = jsc_value_new_string_from_bytes(pending.context, bytes);
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  g_bytes_unref(bytes);
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

// Copies of the returned function share one flag, so only the first call among them counts. The
// flag is set even if posting to the UI thread then fails.
std::function<void(std::string)> reply_sender(WindowId id, std::uint64_t number) {
  auto sent = std::make_shared<std::atomic<bool>>(false);
  return [id, number, sent](std::string text) {
    if (sent->exchange(true)) return;
    if (on_ui_thread()) {
      send_reply(id, number, std::move(text));
      return;
    }
    // When the loop has ended the page is gone with it; nothing is owed then.
    (void)run_on_main_thread([id, number, text = std::move(text)]() mutable { send_reply(id, number, std::move(text)); });
  };
}

// Returns TRUE on each path to tell WebKit the message is handled. The refusals answer at once; an
// accepted message is answered later through its number.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  LinuxWindow* window = find_window(data_id(data));
  if (!window || window->destroying || !window->callbacks.ipc_message) {
    webkit_script_message_reply_return_error_message(reply, kNoHandlerText);
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "not a text");
    return TRUE;
  }
  // The engine's UTF-8 copy of the text is what the framework reads: kept, not copied.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* start = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  SharedText body(std::shared_ptr<const void>(bytes, [](GBytes* kept) { g_bytes_unref(kept); }),
                  std::string_view(start ? start : "", size));

  std::uint64_t number = window->next_reply++;
  // Stored before the callback runs, since the handler may reply before it returns. The references
  // keep the reply and its context alive after this signal ends.
  window->pending_replies[number] =
      PendingReply{webkit_script_message_reply_ref(reply),
                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  const gchar* uri = webkit_web_view_get_uri(window->view);

  IpcMessage message;
  message.window = window->id;
  message.body = std::move(body);
  message.top_document_url = uri ? uri : "";
  // Only the top frame's isolated world holds the bridge, and only that world can
  // reach the handler.
  message.is_top_frame = true;
  message.reply = reply_sender(window->id, number);
  // A copy, so the function being run outlives the window should the handler close it; `window` is
  // not used after the call.
  auto deliver = window->callbacks.ipc_message;
  deliver(std::move(message));
  return TRUE;
}

}  // namespace

// The caller owns the returned reference. The bridge script is added ahead of the given ones.
WebKitUserContentManager* make_content_manager(const std::vector<std::string>& top_frame_scripts) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         kBridgeWorld);
  add_top_frame_script(content, isolated_bridge_script(), kBridgeWorld);
  for (const std::string& source : top_frame_scripts) add_top_frame_script(content, source, nullptr);
  return content;
}

// The handler gets the window's id as its data, not a pointer, and looks the window up for each
// message. `window.content` must be set by now.
void connect_ipc_bridge(LinuxWindow& window) {
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(window.content, signal.c_str(), G_CALLBACK(on_bridge_message), id_data(window.id));
}

// Disconnecting matches on the data pointer, so id_data must give the same value here as at
// connecting. Pending replies are released without an answer.
void release_ipc_bridge(LinuxWindow& window) {
  g_signal_handlers_disconnect_by_data(window.content, id_data(window.id));
  for (auto& [number, pending] : window.pending_replies) {
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
  }
  window.pending_replies.clear();
}

}  // namespace port::linux_port

namespace port {

// Success means only that the call was handed to WebKit: with no completion callback, a script
// error goes unnoticed here.
base::Result<void> post_page_message(WindowId id, const std::string& text) {
  auto window = linux_port::existing_window(id, "post_page_message");
  if (!window) return base::fail(window.error());
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "text", g_variant_new_string(linux_port::valid_utf8(text).c_str()));
  const std::string& body = linux_port::page_message_function();
  webkit_web_view_call_async_javascript_function((*window)->view, body.c_str(),
                                                 static_cast<gssize>(body.size()),
                                                 g_variant_builder_end(&arguments), linux_port::kBridgeWorld,
                                                 nullptr, nullptr, nullptr, nullptr);
  return base::ok();
}

}  // namespace port
