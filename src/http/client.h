#pragma once
// A small HTTP client over libsoup: one request at a time, one time-out for the whole
// request (body included), redirects never followed, no proxy unless asked. A request
// that gets no answer fails with a description of why; every answer, whatever its
// status, is a value. An answer body kept in memory never grows past the request's limit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kDefaultBodyLimit = 1024 * 1024;

// The connection a request is about to be sent on.
struct Connection {
  std::string remote_ip;
  std::uint16_t remote_port = 0;
  std::string local_ip;
  std::uint16_t local_port = 0;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Sent as it is. No content type is added when the headers name none.
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{30000};
  bool use_system_proxy = false;
  // Runs once the connection stands and before any byte of the request is sent; a
  // failure ends the request with its text and nothing is sent.
  std::function<base::Result<void>(const Connection&)> before_sending;
  // Takes the body piece by piece instead of keeping it; false stops the transfer.
  std::function<bool(std::string_view piece)> on_body;
  // The most body bytes kept in memory (without on_body). A longer body is cut there, the
  // connection dropped and body_error set; 0 ends the request once the headers are in,
  // for callers that need the status only.
  std::size_t body_limit = kDefaultBodyLimit;
};

struct Response {
  int status = 0;
  Headers headers;  // names in lower case, in the order received
  std::string body;
  // Set when the status line arrived but the body could not be read to its end (the
  // connection broke, the time-out struck, on_body stopped it, it passed the limit).
  std::optional<std::string> body_error;
  // The body passed the request's limit: `body` holds its first bytes only.
  bool body_over_limit = false;
};

// Sends the request. Fails only when no answer arrived: the text says why. A header whose
// name or value holds a line break or NUL is refused before anything is sent.
base::Result<Response> send(const Request& request);

// The value of the first header of that name (compared without regard to ASCII case).
std::optional<std::string> header_value(const Headers& headers, std::string_view name);

}  // namespace http
