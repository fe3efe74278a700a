/*
 * Asks a running runtime over HTTP to restart itself, in two steps that share one token.
 * request_safe_restart notes the slot's ownership word, lets ask_for_restart query the status
 * route and then post to the restart route, and records whether that succeeded. The post goes out
 * only after the status answer held safe_restart as true; an earlier failure returns its text and
 * no restart is requested.
 */
#include "zyt/restart.h"

#include "zyt/endpoint.h"
#include "zyt/records.h"
#include "zyt/token.h"

namespace zyt {
namespace {

constexpr std::string_view kAction = "restart safely";
constexpr std::string_view kRoute = "safe restart";

base::Result<RunnerOrigin> ask_for_restart(Zyt& zyt, const Options& options) {
  auto token = read_runtime_token(environment_of(options));
  if (!token) return base::fail(token.error());

  RuntimeCall status_call;
  status_call.route = kRestartStatusRoute;
  status_call.token = *token;
  status_call.timeout = options.timings.restart_timeout;
  auto status = call_runtime(status_call, options);
  if (auto* failure = std::get_if<RuntimeFailure>(&status)) {
    return base::fail(describe_http_failure(*failure, kAction, kRoute));
  }
  const auto& answer = std::get<http::Response>(status);
  if (answer.body_error) return base::fail("invalid restart status: " + *answer.body_error);
  auto parsed = parse_json_with_message(answer.body);
  if (!parsed) return base::fail("invalid restart status: " + parsed.error());
  // Only the JSON value true: not "true", not 1.
  bool safe = false;
  if (parsed->is_object()) {
    auto flag = parsed->find("safe_restart");
    safe = flag != parsed->end() && flag->is_boolean() && flag->get<bool>();
  }
  // A missing flag, an answer that is no object and an explicit false all end here, before the
  // POST.
  if (!safe) return base::fail("Update zyt before restarting: this version cannot preserve active sessions");

  RuntimeCall restart_call;
  restart_call.method = "POST";
  restart_call.route = kRestartRoute;
  restart_call.token = *token;
  restart_call.body = "{}";
  restart_call.timeout = options.timings.restart_timeout;
  auto restarted = call_runtime(restart_call, options);
  if (auto* failure = std::get_if<RuntimeFailure>(&restarted)) {
    return base::fail(describe_http_failure(*failure, kAction, kRoute));
  }

  // The runtime has accepted by now, so a poisoned or empty slot gives Adopted instead of an
  // error.
  auto guard = zyt.slot.lock();
  if (guard.poisoned() || !*guard) return RunnerOrigin::Adopted;
  return (*guard)->origin;
}

}  // namespace

base::Result<RunnerOrigin> request_safe_restart(Zyt& zyt, const Options& options) {
  std::string ownership(kUnknownOwnership);
  {
    // The braces release the slot before the HTTP calls; ask_for_restart locks it again itself.
    auto guard = zyt.slot.lock();
    if (!guard.poisoned() && *guard) ownership = ownership_text((*guard)->ownership);
  }
  auto outcome = ask_for_restart(zyt, options);
  base::Json fields = {{"accepted", outcome.ok()}, {"gate", "zyt_self_restart"}, {"via", "tray_or_settings"}};
  record_runner_event(options.records, "runner.restart_requested", ownership, std::move(fields));
  return outcome;
}

}  // namespace zyt
