#pragma once
// Requests to the local runtime's HTTP API on its loopback port. A request that carries
// the runtime token goes only to a listener of the current user: the token is a key to
// the user's sessions, and any local user could otherwise take the port first.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/client.h"
#include "zyt/options.h"

namespace zyt {

inline constexpr std::string_view kHealthRoute = "/api/health";
inline constexpr std::string_view kTokenHeader = "X-Zyt-Token";
// How much of a runtime's answer body, or of a parser's message about it, a failure
// text quotes. The rest stays out of standard error and the dashboard's events.
inline constexpr std::size_t kQuotedCharacters = 300;

// How a runtime request failed.
struct FailedAnswer {
  http::Response answer;  // status 400 or above
};
struct NoAnswer {
  std::string error;  // the client's description: no connection, time-out, ...
};
struct ForeignListener {
  std::string error;  // nothing was sent: the listener is not the current user's
};
using RuntimeFailure = std::variant<FailedAnswer, NoAnswer, ForeignListener>;

// An answer with a status below 400, or why there is none.
using RuntimeAnswer = std::variant<http::Response, RuntimeFailure>;

struct RuntimeCall {
  std::string method = "GET";
  std::string_view route;
  std::optional<std::string> token;  // sent as X-Zyt-Token
  std::optional<std::string> body;
  bool json_body = false;  // adds Content-Type: application/json
  std::chrono::milliseconds timeout{0};
  std::size_t body_limit = http::kDefaultBodyLimit;
};

// Sends one request to the runtime.
RuntimeAnswer call_runtime(const RuntimeCall& call, const Options& options);

// True only when the health route answers 200 within the probe time-out; never fails.
// The answer's body is never read.
bool probe_health(const Options& options);

// Why the listener on the runtime's port is not one the token may go to (it belongs to
// another user, none is found, the socket tables can't be read); none when it is ours.
std::optional<std::string> foreign_listener_problem(const Options& options);

// The user-facing text of a failed runtime request; `action` and `route` are the
// caller's fixed phrases ("restart safely", "safe restart").
std::string describe_http_failure(const RuntimeFailure& failure, std::string_view action,
                                  std::string_view route);

// The body of a runtime answer, checked to be one JSON value and handed on as it came.
base::Result<base::JsonText> read_json_answer(const http::Response& answer);

// Parses JSON text; the error is the parser's message, cut to a quotable length.
base::Result<base::Json> parse_json_with_message(std::string_view text);

}  // namespace zyt
