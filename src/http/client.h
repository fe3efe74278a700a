#pragma once
// A small HTTP client over libcurl: one request at a time, one time-out for the whole
// request, redirects never followed, no proxy unless asked. A request that gets no
// answer fails with a description of why; every answer, whatever its status, is a value.
#include <chrono>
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
};

struct Response {
  int status = 0;
  Headers headers;  // names in lower case, in the order received
  std::string body;
  // Set when the status line arrived but the body could not be read to its end (the
  // connection broke, the time-out struck, on_body stopped it).
  std::optional<std::string> body_error;
};

// Sends the request. Fails only when no answer arrived: the text says why.
base::Result<Response> send(const Request& request);

// The value of the first header of that name (compared without regard to ASCII case).
std::optional<std::string> header_value(const Headers& headers, std::string_view name);

}  // namespace http
