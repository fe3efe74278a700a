#include "zyt/endpoint.h"

#include <algorithm>

#include "port/process.h"

namespace zyt {
namespace {

constexpr std::string_view kTokenWithheld = "; the zyt token was not sent";

// Lets the request go on only when every listener on the runtime's port is ours.
base::Result<void> check_listener(const http::Connection& connection, const Options& options) {
  std::string where = "127.0.0.1:" + std::to_string(options.port);
  if (connection.remote_ip != "127.0.0.1" || connection.remote_port != options.port) {
    return base::fail("the connection did not reach " + where + std::string(kTokenWithheld));
  }
  auto owners = options.listener_owners ? options.listener_owners(options.port)
                                        : port::loopback_listener_owners(options.port);
  if (!owners) {
    return base::fail("could not tell who listens on " + where + " (" + owners.error() + ")" +
                      std::string(kTokenWithheld));
  }
  if (owners->empty()) return base::fail("no listener was found on " + where + std::string(kTokenWithheld));
  std::uint32_t user = port::current_user_id();
  bool all_ours = std::all_of(owners->begin(), owners->end(), [user](std::uint32_t owner) { return owner == user; });
  if (!all_ours) return base::fail("the listener on " + where + " belongs to another user" + std::string(kTokenWithheld));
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
  if (call.token) request.headers.emplace_back(std::string(kTokenHeader), *call.token);
  if (call.json_body) request.headers.emplace_back("Content-Type", "application/json");
  bool withheld = false;
  if (call.token) {
    request.before_sending = [&options, &withheld](const http::Connection& connection) {
      auto allowed = check_listener(connection, options);
      withheld = !allowed.ok();
      return allowed;
    };
  }
  auto sent = http::send(request);
  if (!sent) {
    if (withheld) return RuntimeFailure{ForeignListener{sent.error()}};
    return RuntimeFailure{NoAnswer{sent.error()}};
  }
  if (sent->status >= 400) return RuntimeFailure{FailedAnswer{std::move(*sent)}};
  return std::move(*sent);
}

bool probe_health(const Options& options) {
  RuntimeCall call;
  call.route = kHealthRoute;
  call.timeout = options.timings.probe_timeout;
  auto answer = call_runtime(call, options);
  auto* response = std::get_if<http::Response>(&answer);
  return response && response->status == 200;
}

std::string describe_http_failure(const RuntimeFailure& failure, std::string_view action,
                                  std::string_view route) {
  if (const auto* refused = std::get_if<ForeignListener>(&failure)) return refused->error;
  if (const auto* none = std::get_if<NoAnswer>(&failure)) return "no running zyt answered: " + none->error;
  const auto& answer = std::get<FailedAnswer>(failure).answer;
  std::string status = std::to_string(answer.status);
  if (answer.status == 404 || answer.status == 405) {
    return "this machine's zyt is too old to " + std::string(action) + " (HTTP " + status + ": it has no " +
           std::string(route) +
           " routes). Update it \u2014 `zyt doctor` will also say whether it is tracking the right repo "
           "\u2014 then try again.";
  }
  std::string body = answer.body_error ? std::string() : answer.body;
  return "zyt refused the " + std::string(route) + " request (HTTP " + status + "): " + body;
}

base::Result<base::Json> parse_json_with_message(std::string_view text) {
  try {
    return base::Json::parse(text);
  } catch (const base::Json::exception& error) {
    return base::fail(std::string(without_parser_tag(error.what())));
  }
}

base::Result<base::Json> read_json_answer(const http::Response& answer) {
  constexpr std::string_view kUnreadable = "zyt answered with something unreadable: ";
  if (answer.body_error) return base::fail(std::string(kUnreadable) + *answer.body_error);
  auto value = parse_json_with_message(answer.body);
  if (!value) return base::fail(std::string(kUnreadable) + value.error());
  return value;
}

}  // namespace zyt
