/*
 * Turns the dashboard's requests into calls on the supervisor, the restart code and the runtime's
 * HTTP endpoint, and their outcomes into text or JSON. Starting and restarting pass the lower
 * layer's error on unchanged, while pairing words its HTTP failures through describe_http_failure.
 * Pairing and the token hand-out each call read_runtime_token anew, as no token is kept here.
 */
#include "zyt/commands.h"

#include "base/text.h"
#include "zyt/endpoint.h"
#include "zyt/restart.h"
#include "zyt/supervisor.h"
#include "zyt/token.h"

namespace zyt {

base::Result<std::string> zyt_ensure(Zyt& zyt, const Paths& paths, const Options& options) {
  auto origin = supervise_runner(zyt, paths.interpreter, paths.source_dir, options);
  if (!origin) return base::fail(origin.error());
  return std::string(origin_text(*origin));
}

base::Result<base::JsonText> zyt_pair_begin(const std::optional<std::string>& api_url, const Options& options) {
  auto token = read_runtime_token(environment_of(options));
  if (!token) return base::fail(token.error());
  std::string body = "{}";
  // A missing or blank api_url leaves the body at "{}", so the request carries valid JSON either
  // way.
  if (api_url && !base::trim_unicode(*api_url).empty()) {
    // The value exactly as the dashboard passed it, its surrounding spaces included.
    body = base::to_compact(base::Json{{"api_url", *api_url}});
  }
  RuntimeCall call;
  call.method = "POST";
  call.route = kPairRoute;
  call.token = *token;
  call.body = std::move(body);
  call.json_body = true;
  call.timeout = options.timings.runtime_call_timeout;
  auto answer = call_runtime(call, options);
  if (auto* failure = std::get_if<RuntimeFailure>(&answer)) {
    return base::fail(describe_http_failure(*failure, "pair", "pairing"));
  }
  return read_json_answer(std::get<http::Response>(answer));
}

base::OrderedJson zyt_status(Zyt& zyt, const Options& options) {
  base::OrderedJson origin = nullptr;
  {
    // The lock ends with this block, so the health probe below never holds up other users of the
    // slot. A poisoned lock or an empty slot leaves the origin null.
    auto guard = zyt.slot.lock();
    if (!guard.poisoned() && *guard) origin = std::string(origin_text((*guard)->origin));
  }
  base::OrderedJson status = base::OrderedJson::object();
  // The probe and the slot are independent: "running" can be true beside a null origin when a
  // runtime answers that the slot doesn't hold.
  status["running"] = probe_health(options);
  status["origin"] = origin;
  status["url"] = base_url(options);
  return status;
}

std::string zyt_url(const Options& options) { return base_url(options); }

base::Result<std::string> zyt_restart(Zyt& zyt, const Options& options) {
  auto origin = request_safe_restart(zyt, options);
  if (!origin) return base::fail(origin.error());
  return std::string(origin_text(*origin));
}

base::Result<std::string> zyt_local_token(const Options& options) {
  auto token = read_runtime_token(environment_of(options));
  if (!token) return token;
  // The page sends the token itself, beyond the reach of the check call_runtime makes before
  // sending, so the listener is checked here before the token is handed out.
  if (auto problem = foreign_listener_problem(options)) {
    return base::fail(*problem + "; the zyt token is not handed to the page");
  }
  return token;
}

}  // namespace zyt
