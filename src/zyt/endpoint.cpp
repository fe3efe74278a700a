#include "zyt/endpoint.h"

#include <algorithm>

#include "base/text.h"
#include "port/process.h"

namespace zyt {
namespace {

constexpr std::string_view kTokenWithheld = "; the zyt token was not sent";

std::string listener_address(const Options& options) { return "127.0.0.1:" + std::to_string(options.port); }

// Lets the request go on only when every listener on the runtime's port is ours.
base::Result<void> check_listener(const http::Connection& connection, const Options& options) {
  // The owner check below looks only at the runtime's port on loopback, so it would say nothing
  // about a connection that ended up at another address or port.
  if (connection.remote_ip != "127.0.0.1" || connection.remote_port != options.port) {
    return base::fail("the connection did not reach " + listener_address(options) + std::string(kTokenWithheld));
  }
  if (auto problem = foreign_listener_problem(options)) return base::fail(*problem + std::string(kTokenWithheld));
  return base::ok();
}

std::string_view without_parser_tag(std::string_view message) {
  // nlohmann's messages start with a tag such as "[json.exception.parse_error.101] ".
  if (!message.empty() && message.front() == '[') {
    auto end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return message;
}

}  // namespace

RuntimeAnswer call_runtime(const RuntimeCall& call, const Options& options) {
  http::Request request;
  request.method = call.method;
  request.url = base_url(options) + std::string(call.route);
  request.timeout = call.timeout;
  request.body = call.body;
  request.body_limit = call.body_limit;
  if (call.token) request.headers.emplace_back(std::string(kTokenHeader), *call.token);
  if (call.json_body) request.headers.emplace_back("Content-Type", "application/json");
  bool withheld = false;
  if (call.token) {
    // The hook holds references to `options` and the local `withheld`; both outlive `request`,
    // which is local to this call.
    request.before_sending = [&options, &withheld](const http::Connection& connection) {
      auto allowed = check_listener(connection, options);
      // http::send reports a refusal by this hook and a failed connection alike as error text, so
      // the flag is what tells ForeignListener from NoAnswer afterwards.
      withheld = !allowed.ok();
      return allowed;
    };
  }
  auto sent = http::send(request);
  if (!sent) {
    if (withheld) return RuntimeFailure{ForeignListener{sent.error()}};
    return RuntimeFailure{NoAnswer{sent.error()}};
  }
  // Redirect statuses count as answers: 399 is still returned as a response, 400 is a failure.
  if (sent->status >= 400) return RuntimeFailure{FailedAnswer{std::move(*sent)}};
  return std::move(*sent);
}

// Answers none only for a non-empty list in which each owner is the current user. With user 1000,
// the owners {1000, 0} are a problem, because the connection could have been taken by either
// listener.
std::optional<std::string> foreign_listener_problem(const Options& options) {
  std::string where = listener_address(options);
  auto owners = options.listener_owners ? options.listener_owners(options.port)
                                        : port::loopback_listener_owners(options.port);
  if (!owners) return "could not tell who listens on " + where + " (" + owners.error() + ")";
  // std::all_of is true for an empty range, so without this test a port with no listener would
  // pass as ours.
  if (owners->empty()) return "no listener was found on " + where;
  std::uint32_t user = port::current_user_id();
  bool all_ours = std::all_of(owners->begin(), owners->end(), [user](std::uint32_t owner) { return owner == user; });
  if (!all_ours) return "the listener on " + where + " belongs to another user";
  return std::nullopt;
}

// The call carries no token, so the listener's owner isn't checked: true means that something on
// the port answered 200, not whose it is. Other statuses below 400 count as unhealthy too.
bool probe_health(const Options& options) {
  RuntimeCall call;
  call.route = kHealthRoute;
  call.timeout = options.timings.probe_timeout;
  call.body_limit = 0;
  auto answer = call_runtime(call, options);
  auto* response = std::get_if<http::Response>(&answer);
  return response && response->status == 200;
}

// The two early returns leave FailedAnswer as the only alternative, which the std::get below
// relies on; a new kind of failure needs its own branch before it, or std::get throws.
std::string describe_http_failure(const RuntimeFailure& failure, std::string_view action,
                                  std::string_view route) {
  if (const auto* refused = std::get_if<ForeignListener>(&failure)) return refused->error;
  if (const auto* none = std::get_if<NoAnswer>(&failure)) return "no running zyt answered: " + none->error;
  const auto& answer = std::get<FailedAnswer>(failure).answer;
  std::string status = std::to_string(answer.status);
  // Both statuses are read as a route the runtime doesn't know. For pairing the text begins "this
  // machine's zyt is too old to pair (HTTP 404: it has no pairing routes)".
  if (answer.status == 404 || answer.status == 405) {
    return "this machine's zyt is too old to " + std::string(action) + " (HTTP " + status + ": it has no " +
           std::string(route) +
           " routes). Update it \u2014 `zyt doctor` will also say whether it is tracking the right repo "
           "\u2014 then try again.";
  }
  // A body cut at the client's limit is quoted from its beginning; one that broke off
  // for another reason counts as empty.
  bool unreadable = answer.body_error && !answer.body_over_limit;
  std::string body = unreadable ? std::string() : base::printable_excerpt(answer.body, kQuotedCharacters);
  return "zyt refused the " + std::string(route) + " request (HTTP " + status + "): " + body;
}

base::Result<base::Json> parse_json_with_message(std::string_view text) {
  try {
    return base::Json::parse(text);
  } catch (const base::Json::exception& error) {
    return base::fail(base::printable_excerpt(without_parser_tag(error.what()), kQuotedCharacters));
  }
}

base::Result<base::JsonText> read_json_answer(const http::Response& answer) {
  constexpr std::string_view kUnreadable = "zyt answered with something unreadable: ";
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // A body cut at the limit is refused here, though describe_http_failure quotes one: part of a
  // JSON text is no use to the dashboard.
  if (answer.body_error) return base::fail(std::string(kUnreadable) + *answer.body_error);
  std::string_view body = answer.body;
  // The parser passes over a leading byte order mark; the page's own parser would not.
  if (body.substr(0, kByteOrderMark.size()) == kByteOrderMark) body.remove_prefix(kByteOrderMark.size());
  // Checked without building the value, which would re-order keys, drop repeated ones and
  // round long numbers: the dashboard gets the runtime's own text.
  if (!base::Json::accept(body)) {
    // accept answers only yes or no, so the text is parsed a second time, on this failing path
    // alone, to get the parser's message.
    auto parsed = parse_json_with_message(body);
    return base::fail(std::string(kUnreadable) + (parsed ? std::string("invalid JSON") : parsed.error()));
  }
  return base::JsonText{std::string(body)};
}

}  // namespace zyt
