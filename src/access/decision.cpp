#include "access/decision.h"

namespace access_control {

namespace {

constexpr std::string_view kRefusalPrefix = "Command ";
constexpr std::string_view kRefusalSuffix = " not allowed by ACL";

Decision refused(std::string_view key) {
  Decision decision;
  decision.route = Decision::Route::refused;
  decision.refusal = refusal_text(key);
  return decision;
}

}  // namespace

std::string refusal_text(std::string_view key) {
  std::string text(kRefusalPrefix);
  text += key;
  text += kRefusalSuffix;
  return text;
}

Decision decide_call(const AccessAuthority& authority, std::string_view key, const CallSite& site) {
  return decide_call(authority, key, site, call_origin(authority.origins, site.url));
}

Decision decide_call(const AccessAuthority& authority, std::string_view key, const CallSite& site,
                     const CallOrigin& origin) {
  const AccessPolicy& policy = authority.policy;
  if (!matching_grants(policy.denied_commands, key, site.window, site.webview, origin).empty()) {
    return refused(key);
  }
  auto grants = matching_grants(policy.allowed_commands, key, site.window, site.webview, origin);
  const bool is_plugin_command = key.starts_with(kCommandKeyPrefix);
  if (!grants.empty()) {
    Decision decision;
    decision.route = is_plugin_command ? Decision::Route::plugin : Decision::Route::dispatcher;
    decision.grants = std::move(grants);
    return decision;
  }
  if (!authority.channel_fetch_command.empty() && key == authority.channel_fetch_command) {
    Decision decision;
    decision.route = Decision::Route::plugin;
    return decision;
  }
  // Any other key without the prefix, from a local page, is the dispatcher's to match
  // exactly (it answers "not found" for a name it does not know); the router reads the
  // prefix exactly as this check does, so no such key can reach a plugin.
  if (is_plugin_command || !origin.local || policy.guards_app_commands) {
    return refused(key);
  }
  Decision decision;
  decision.route = Decision::Route::dispatcher;
  return decision;
}

base::Result<void> check_invoke(const AccessAuthority& authority, std::string_view window_label,
                                std::string_view caller_url, std::string_view command_key) {
  const Decision decision =
      decide_call(authority, command_key, CallSite{window_label, window_label, caller_url});
  if (decision.route == Decision::Route::refused) return base::fail(decision.refusal);
  return base::ok();
}

}  // namespace access_control
