#include "http/client.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/text.h"

namespace http {
namespace {

// The piece read from an answer body at a time.
constexpr std::size_t kReadPiece = 64 * 1024;

struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectDeleter>;

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorDeleter>;

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// Everything one request needs while its own main context runs it.
struct Exchange {
  const Request* request = nullptr;
  std::string where;  // host:port, for failure texts
  GCancellable* cancellable = nullptr;
  Response response;
  // The connection libsoup made for this request, once it stands.
  Owned<GSocketConnection> connection;
  std::optional<std::string> refused_before_sending;
  bool timed_out = false;
  // The step being waited for has finished.
  bool step_done = false;
  Owned<GInputStream> body_stream;
  gssize read_count = 0;
  std::uint64_t body_bytes_read = 0;
  // The body length the answer announced, when it announced one and has a body.
  std::optional<std::uint64_t> promised_length;
  OwnedError error;
  std::vector<char> buffer;
};

// Whether a header's name or value would end its line early on the wire.
bool breaks_header_line(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string body_limit_text(std::size_t limit) {
  return "the answer's body is larger than " + std::to_string(limit) + " bytes";
}

// The plain TCP connection under a TLS one.
GSocketConnection* socket_connection_of(GIOStream* stream) {
  if (G_IS_SOCKET_CONNECTION(stream)) return G_SOCKET_CONNECTION(stream);
  if (G_IS_TLS_CONNECTION(stream)) {
    GIOStream* base = nullptr;
    g_object_get(stream, "base-io-stream", &base, nullptr);
    Owned<GIOStream> owned(base);
    return base && G_IS_SOCKET_CONNECTION(base) ? G_SOCKET_CONNECTION(base) : nullptr;
  }
  return nullptr;
}

std::pair<std::string, std::uint16_t> ip_and_port(GSocketAddress* address) {
  if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return {"", 0};
  auto* inet = G_INET_SOCKET_ADDRESS(address);
  gchar* ip = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
  std::string text = ip ? ip : "";
  g_free(ip);
  return {text, g_inet_socket_address_get_port(inet)};
}

Connection describe(GSocketConnection* connection) {
  Connection described;
  Owned<GSocketAddress> remote(g_socket_connection_get_remote_address(connection, nullptr));
  Owned<GSocketAddress> local(g_socket_connection_get_local_address(connection, nullptr));
  std::tie(described.remote_ip, described.remote_port) = ip_and_port(remote.get());
  std::tie(described.local_ip, described.local_port) = ip_and_port(local.get());
  return described;
}

// Ends the connection at the socket, so that nothing more goes out on it and no read
// waits on it, whatever libsoup does next with the request.
void cut_connection(Exchange& exchange) {
  if (!exchange.connection) return;
  GSocket* socket = g_socket_connection_get_socket(exchange.connection.get());
  if (socket && !g_socket_is_closed(socket)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
}

// The connection (with TLS, once its handshake is done) stands and the request is not
// written yet: the caller's check decides whether it goes out.
void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* stream, gpointer user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (event != G_SOCKET_CLIENT_COMPLETE) return;
  GSocketConnection* connection = socket_connection_of(stream);
  if (!connection) return;
  exchange->connection.reset(G_SOCKET_CONNECTION(g_object_ref(connection)));
  if (!exchange->request->before_sending) return;
  auto allowed = exchange->request->before_sending(describe(connection));
  if (allowed) return;
  exchange->refused_before_sending = allowed.error();
  cut_connection(*exchange);
  g_cancellable_cancel(exchange->cancellable);
}

// HTTP/1.1 keeps connections open by itself; libsoup still asks for it in a header of its
// own, which the caller did not give.
void on_starting(SoupMessage* message, gpointer user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (header_value(exchange->request->headers, "Connection")) return;
  soup_message_headers_remove(soup_message_get_request_headers(message), "Connection");
}

gboolean on_deadline(gpointer user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->timed_out = true;
  cut_connection(*exchange);
  g_cancellable_cancel(exchange->cancellable);
  return G_SOURCE_REMOVE;
}

void on_sent(GObject* session, GAsyncResult* result, gpointer user) {
  auto* exchange = static_cast<Exchange*>(user);
  GError* error = nullptr;
  exchange->body_stream.reset(soup_session_send_finish(SOUP_SESSION(session), result, &error));
  exchange->error.reset(error);
  exchange->step_done = true;
}

void on_read(GObject* stream, GAsyncResult* result, gpointer user) {
  auto* exchange = static_cast<Exchange*>(user);
  GError* error = nullptr;
  exchange->read_count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &error);
  exchange->error.reset(error);
  exchange->step_done = true;
}

void run_until_step_done(Exchange& exchange, GMainContext* context) {
  while (!exchange.step_done) g_main_context_iteration(context, TRUE);
  exchange.step_done = false;
}

// Takes a piece of the body as the request asks; false once no more is wanted.
bool take_piece(Exchange& exchange, std::string_view piece, std::optional<std::string>& stop_reason) {
  const Request& request = *exchange.request;
  if (request.on_body) {
    if (request.on_body(piece)) return true;
    stop_reason = "the reader stopped the transfer";
    return false;
  }
  std::string& body = exchange.response.body;
  std::size_t room = request.body_limit - std::min(request.body_limit, body.size());
  if (piece.size() > room) {
    body.append(piece.substr(0, room));
    exchange.response.body_over_limit = true;
    stop_reason = body_limit_text(request.body_limit);
    return false;
  }
  body.append(piece);
  return true;
}

std::string timed_out_text(const Request& request) {
  return "the request timed out after " + std::to_string(request.timeout.count()) + " ms";
}

// Why the request got no answer, in words a person can act on.
std::string no_answer_text(const Exchange& exchange) {
  if (exchange.timed_out) return timed_out_text(*exchange.request);
  std::string reason = exchange.error ? exchange.error->message : "unknown failure";
  if (!exchange.connection) {
    // GIO's own text names the host again ("Could not connect to <host>: <reason>").
    constexpr std::string_view kGioPrefix = "Could not connect to ";
    auto colon = reason.find(": ");
    if (reason.rfind(kGioPrefix, 0) == 0 && colon != std::string::npos) reason.erase(0, colon + 2);
    return "could not connect to " + exchange.where + ": " + reason;
  }
  return "no answer came from " + exchange.where + ": " + reason;
}

// Reads the body of an answer whose status is in, as far as the request wants it.
void read_body(Exchange& exchange, GMainContext* context) {
  const Request& request = *exchange.request;
  if (!request.on_body && request.body_limit == 0) return;  // the status is all it wants
  exchange.buffer.resize(kReadPiece);
  std::optional<std::string> stop_reason;
  while (true) {
    g_input_stream_read_async(exchange.body_stream.get(), exchange.buffer.data(), exchange.buffer.size(),
                              G_PRIORITY_DEFAULT, exchange.cancellable, on_read, &exchange);
    run_until_step_done(exchange, context);
    if (exchange.read_count == 0) {
      // libsoup takes a connection closed early for the end of a body of announced length.
      if (exchange.promised_length && exchange.body_bytes_read < *exchange.promised_length) {
        exchange.response.body_error = "the connection closed after " + std::to_string(exchange.body_bytes_read) +
                                       " of the answer's " + std::to_string(*exchange.promised_length) +
                                       " body bytes";
      }
      return;
    }
    if (exchange.read_count < 0) {
      if (exchange.timed_out) {
        exchange.response.body_error = timed_out_text(request);
      } else {
        std::string reason = exchange.error ? exchange.error->message : "unknown failure";
        exchange.response.body_error = "the answer's body broke off: " + reason;
      }
      return;
    }
    exchange.body_bytes_read += static_cast<std::uint64_t>(exchange.read_count);
    std::string_view piece(exchange.buffer.data(), static_cast<std::size_t>(exchange.read_count));
    if (!take_piece(exchange, piece, stop_reason)) {
      exchange.response.body_error = stop_reason;
      return;
    }
  }
}

void keep_answer_head(Exchange& exchange, SoupMessage* message) {
  exchange.response.status = static_cast<int>(soup_message_get_status(message));
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer user) {
        static_cast<Headers*>(user)->emplace_back(base::ascii_lower(name), value);
      },
      &exchange.response.headers);
  bool has_body = exchange.request->method != "HEAD" && exchange.response.status != 204 &&
                  exchange.response.status != 304;
  if (has_body && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    exchange.promised_length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  }
}

// Exactly what the caller gave and what HTTP itself needs: libsoup's own additions
// (a content decoder's Accept-Encoding, authentication, the system proxy) are taken off.
Owned<SoupSession> make_session(const Request& request) {
  Owned<SoupSession> session(soup_session_new());
  SoupSession* raw = session.get();
  soup_session_remove_feature_by_type(raw, SOUP_TYPE_CONTENT_DECODER);
  soup_session_remove_feature_by_type(raw, SOUP_TYPE_CONTENT_SNIFFER);
  soup_session_remove_feature_by_type(raw, SOUP_TYPE_AUTH_MANAGER);
  soup_session_remove_feature_by_type(raw, SOUP_TYPE_COOKIE_JAR);
  soup_session_remove_feature_by_type(raw, SOUP_TYPE_HSTS_ENFORCER);
  soup_session_set_user_agent(raw, nullptr);
  soup_session_set_accept_language_auto(raw, FALSE);
  // The whole-request deadline below is the only time limit.
  soup_session_set_timeout(raw, 0);
  if (!request.use_system_proxy) soup_session_set_proxy_resolver(raw, nullptr);
  return session;
}

base::Result<Response> exchange_on(GMainContext* context, GUri* uri, const Request& request) {
  Owned<GCancellable> cancellable(g_cancellable_new());
  Exchange exchange;
  exchange.request = &request;
  exchange.cancellable = cancellable.get();
  exchange.where = std::string(g_uri_get_host(uri)) + ":" +
                   std::to_string(g_uri_get_port(uri) > 0 ? g_uri_get_port(uri)
                                  : std::string_view(g_uri_get_scheme(uri)) == "https" ? 443 : 80);

  Owned<SoupSession> session = make_session(request);
  Owned<SoupMessage> message(soup_message_new_from_uri(request.method.c_str(), uri));
  if (!message) return base::fail("the request's method or URL is not valid");
  soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
  if (request.body || request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(message.get(), nullptr, bytes);
    g_bytes_unref(bytes);
  }
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : request.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  g_signal_connect(message.get(), "network-event", G_CALLBACK(on_network_event), &exchange);
  g_signal_connect(message.get(), "starting", G_CALLBACK(on_starting), &exchange);

  auto deadline_ms = std::clamp<std::int64_t>(request.timeout.count(), 0, G_MAXUINT);
  GSource* deadline = g_timeout_source_new(static_cast<guint>(deadline_ms));
  g_source_set_callback(deadline, on_deadline, &exchange, nullptr);
  g_source_attach(deadline, context);

  soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT, exchange.cancellable, on_sent, &exchange);
  run_until_step_done(exchange, context);

  base::Result<Response> outcome = base::fail(std::string());
  if (exchange.refused_before_sending) {
    outcome = base::fail(*exchange.refused_before_sending);
  } else if (!exchange.body_stream) {
    outcome = base::fail(no_answer_text(exchange));
  } else {
    keep_answer_head(exchange, message.get());
    read_body(exchange, context);
    outcome = std::move(exchange.response);
  }

  // Whatever is left of the answer is dropped with its connection, never read to its end.
  g_source_destroy(deadline);
  g_source_unref(deadline);
  cut_connection(exchange);
  g_cancellable_cancel(exchange.cancellable);
  exchange.body_stream.reset();
  g_signal_handlers_disconnect_by_data(message.get(), &exchange);
  soup_session_abort(session.get());
  message.reset();
  session.reset();
  exchange.connection.reset();
  // Callbacks libsoup queued while letting go run here, on this request's own context.
  while (g_main_context_iteration(context, FALSE)) {
  }
  return outcome;
}

}  // namespace

std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (base::equals_ascii_ci(key, name)) return value;
  }
  return std::nullopt;
}

base::Result<Response> send(const Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (breaks_header_line(name) || breaks_header_line(value)) {
      return base::fail("a request header holds a line break; nothing was sent");
    }
  }
  GError* parse_error = nullptr;
  std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &parse_error));
  if (!uri) {
    OwnedError owned(parse_error);
    return base::fail("the URL could not be read: " + std::string(parse_error->message));
  }
  std::string scheme = base::ascii_lower(g_uri_get_scheme(uri.get()));
  if (scheme != "http" && scheme != "https") {
    return base::fail("only http and https URLs are fetched, not " + scheme);
  }
  if (!g_uri_get_host(uri.get()) || !*g_uri_get_host(uri.get())) return base::fail("the URL names no host");

  // A context of this request's own: worker threads run requests side by side, and none
  // of them may touch the UI thread's default context.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto outcome = exchange_on(context, uri.get(), request);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return outcome;
}

}  // namespace http
