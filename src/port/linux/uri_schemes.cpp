// Custom URI schemes answered by the program, on WebKit's scheme requests.
#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "base/text.h"
#include "port/event_loop.h"
#include "port/linux/toolkit.h"
#include "port/linux/window_registry.h"
#include "port/uri_scheme.h"

namespace port {
namespace {

// Sent when nobody answers a request, and in place of a status outside 100 to 599.
inline constexpr int kUnansweredStatus = 500;

// Contexts hold this object's address as their callback data, so it must neither move nor be
// freed; the table therefore keeps it behind a unique_ptr and never erases it.
struct RegisteredScheme {
  std::string scheme;
  SchemeHandler handler;
};

// The registered schemes, and the requests still waiting for an answer by number. UI
// thread only.
struct SchemeTable {
  // Every scheme with its handler, kept for the process: each web context serves them all.
  std::map<std::string, std::unique_ptr<RegisteredScheme>> registered;
  // Each entry owns one reference to its request, taken in on_scheme_request and dropped in
  // finish.
  std::map<std::uint64_t, WebKitURISchemeRequest*> waiting;
  // Numbers only go up, so a late answer can't land on another request.
  std::uint64_t next = 1;
};

SchemeTable& schemes() {
  static SchemeTable* table = new SchemeTable;
  return *table;
}

// The characters HTTP allows in a header name: "X-Id" passes, "X Id" fails at the space.
bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header that can't travel as one header line is left out rather than split.
bool sendable(const Header& header) {
  if (header.first.empty()) return false;
  for (char c : header.first) {
    if (!is_token_char(c)) return false;
  }
  // A line break in a value would start a header of its own. An empty value is allowed.
  for (char c : header.second) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// Completes the request with this number, on the UI thread. A number no longer waiting is ignored,
// and the entry is erased first, so a request is finished at most once.
void finish(std::uint64_t number, SchemeResponse answer) {
  auto found = schemes().waiting.find(number);
  if (found == schemes().waiting.end()) return;
  WebKitURISchemeRequest* request = found->second;
  schemes().waiting.erase(found);

  // The body moves to the heap so that the stream can read it without a copy; the free function
  // deletes it when the last reference to the bytes goes.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer text) { delete static_cast<std::string*>(text); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // 204 and 404 pass as they are; 0 or 700 becomes 500.
  int status = answer.status >= 100 && answer.status <= 599 ? answer.status : kUnansweredStatus;
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const Header& header : answer.headers) {
    if (!sendable(header)) continue;
    std::string value = linux_port::valid_utf8(header.second);
    // WebKit takes the content type separately from the headers. If the answer names it twice, the
    // last one is set here.
    if (base::equals_ascii_ci(header.first, "content-type")) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    // Appending keeps repeated names, such as several Set-Cookie headers, which replacing would
    // reduce to one.
    soup_message_headers_append(headers, header.first.c_str(), value.c_str());
  }
  // The response takes ownership of the headers, so they are not released with the rest below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_object_unref(request);
}

// Finishes at once on the UI thread, otherwise posts the answer there, because the table and
// WebKit's request may be used only on that thread.
void finish_on_ui_thread(std::uint64_t number, SchemeResponse answer) {
  if (on_ui_thread()) {
    finish(number, std::move(answer));
    return;
  }
  // When the loop has ended, so has every page that asked.
  (void)run_on_main_thread([number, answer = std::move(answer)]() mutable { finish(number, std::move(answer)); });
}

// Shared by every copy of one request's responder; the last copy to go answers 500 when
// nobody answered.
struct Answer {
  explicit Answer(std::uint64_t number) : number(number) {}
  ~Answer() {
    // exchange returns the old value, so only a request still unanswered gets the 500. The last
    // copy may be dropped on any thread, hence the detour through finish_on_ui_thread.
    if (!answered.exchange(true)) finish_on_ui_thread(number, SchemeResponse{kUnansweredStatus, {}, {}});
  }
  std::uint64_t number;
  // Atomic because copies of the responder may be called on different threads at the same time.
  std::atomic<bool> answered{false};
};

std::vector<Header> request_headers(WebKitURISchemeRequest* request) {
  std::vector<Header> headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup) return headers;
  // The callback has no captures, as a C function pointer requires, so the list travels through
  // the data pointer.
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer out) {
        static_cast<std::vector<Header>*>(out)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

// Reads the whole body before the handler runs, blocking the UI thread meanwhile. A request
// without a body gives an empty string.
std::string request_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char chunk[16384];
  for (;;) {
    // A read may return less than a full chunk: 40000 bytes take at least three reads (16384,
    // 16384, 7232). Zero is the end and a negative count an error; both stop the loop and keep
    // what was read.
    gssize read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (read <= 0) break;
    body.append(chunk, static_cast<std::size_t>(read));
  }
  g_object_unref(stream);
  return body;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* registered = static_cast<RegisteredScheme*>(data);
  SchemeRequest asked;
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  asked.method = method ? method : "GET";
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  asked.uri = uri ? uri : "";
  asked.headers = request_headers(request);
  asked.body = request_body(request);
  if (linux_port::LinuxWindow* window =
          linux_port::find_window_by_view(webkit_uri_scheme_request_get_web_view(request))) {
    asked.window = window->id;
  }

  // The request is entered in the table before the handler is called, since the handler may answer
  // before it returns. The extra reference keeps the request alive for answers that come later.
  std::uint64_t number = schemes().next++;
  schemes().waiting.emplace(number, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  auto answer = std::make_shared<Answer>(number);
  // The first answer wins and later ones are dropped. Each copy of the responder shares the
  // Answer, so the 500 waits until all copies are gone.
  SchemeResponder responder = [answer](SchemeResponse response) {
    if (answer->answered.exchange(true)) return;
    finish_on_ui_thread(answer->number, std::move(response));
  };
  SchemeHandler handler = registered->handler;
  // The local answer still holds a share here, so a handler that discards its responder gets the
  // 500 sent when this function returns.
  handler(std::move(asked), std::move(responder));
}

void serve_scheme_in(WebKitWebContext* context, RegisteredScheme* scheme) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The program's pages are a secure context (media, crypto) and may fetch each other's
  // resources under CORS, as pages of an https origin can.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme->scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme->scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme->scheme.c_str(), on_scheme_request, scheme, nullptr);
}

// Scheme names as URLs allow them, lower case; the web's own schemes stay WebKit's.
bool acceptable_scheme(const std::string& scheme) {
  static const std::set<std::string> reserved = {"http", "https", "file", "data", "blob", "about",
                                                 "javascript", "ws", "wss", "ftp", "resource"};
  // "app" and "my-app2" pass; "App", "2app" and "my_app" do not.
  if (scheme.empty() || !(scheme[0] >= 'a' && scheme[0] <= 'z')) return false;
  for (char c : scheme) {
    bool fits = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!fits) return false;
  }
  return reserved.count(scheme) == 0;
}

}  // namespace

base::Result<void> register_uri_scheme(const std::string& scheme, SchemeHandler handler) {
  auto on_ui = linux_port::require_ui_thread("register_uri_scheme");
  if (!on_ui) return on_ui;
  if (!acceptable_scheme(scheme)) return base::fail("not a scheme the program can serve: " + scheme);
  if (!handler) return base::fail("no handler for scheme " + scheme);
  // Replacing an entry would free the RegisteredScheme that the contexts still point to.
  if (schemes().registered.count(scheme)) return base::fail("scheme already registered: " + scheme);
  auto& entry = schemes().registered[scheme];
  entry = std::make_unique<RegisteredScheme>(RegisteredScheme{scheme, std::move(handler)});
  // Covers the contexts that exist now; a folder context made later picks the scheme up through
  // serve_schemes_in.
  for (WebKitWebContext* context : linux_port::web_contexts()) serve_scheme_in(context, entry.get());
  return base::ok();
}

namespace linux_port {

void serve_schemes_in(WebKitWebContext* context) {
  for (auto& [name, scheme] : schemes().registered) serve_scheme_in(context, scheme.get());
}

}  // namespace linux_port

LocalOriginStyle local_origin_style() { return LocalOriginStyle::scheme_localhost; }

}  // namespace port
