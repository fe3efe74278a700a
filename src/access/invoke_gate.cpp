/*
 * Builds the access authority and wraps it in the gate that the framework asks about each command
 * call. The gate judges the caller's origin, lets decide_call choose a route, and for a plugin
 * call packs the matching grants into an AdmittedCall. That record supplies the call's scope
 * values and is what open_url_check later looks for in the call. The authority is shared and
 * read-only once built.
 */
#include "access/invoke_gate.h"

#include "access/opener_scope.h"
#include "framework/uri_schemes.h"

namespace access_control {

namespace {

// The scheme is defined on both sides; changing only one of them stops the build here.
static_assert(std::string_view(framework::kAssetScheme) == kDefaultAssetScheme,
              "the access check's default asset scheme must be the framework's");

// "plugin:<plugin>|<command>" -> "<plugin>"; empty for other keys.
std::string plugin_of(const std::string& key) {
  if (!key.starts_with(kCommandKeyPrefix)) return "";
  const size_t bar = key.find('|');
  if (bar == std::string::npos) return "";
  // For "plugin:window|title" the bar is at 13 and the prefix is 7 long, so 6 characters from
  // position 7 give "window". The prefix holds no bar, so the length cannot go below zero.
  return key.substr(kCommandKeyPrefix.size(), bar - kCommandKeyPrefix.size());
}

// Joins the scopes of the matching grants with the plugin's global scope. Values are appended
// without removing repeats, and a grant with no scope number, or one the policy does not know,
// adds nothing.
framework::ScopeValues scope_values(const AdmittedCall& call) {
  const AccessPolicy& policy = call.authority->policy;
  framework::ScopeValues values;
  auto add = [&values](const CommandScope& scope) {
    values.allow.insert(values.allow.end(), scope.allow.begin(), scope.allow.end());
    values.deny.insert(values.deny.end(), scope.deny.begin(), scope.deny.end());
  };
  for (const CommandGrant* grant : call.grants) {
    if (!grant->scope_id) continue;
    auto found = policy.command_scopes.find(*grant->scope_id);
    if (found != policy.command_scopes.end()) add(found->second);
  }
  auto global = policy.global_scopes.find(call.plugin);
  if (global != policy.global_scopes.end()) add(global->second);
  return values;
}

}  // namespace

LocalOrigins local_origins_for(port::LocalOriginStyle style) {
  LocalOrigins origins = default_local_origins(style == port::LocalOriginStyle::scheme_localhost
                                                   ? LocalOriginForm::scheme_localhost
                                                   : LocalOriginForm::localhost_subdomain);
  origins.asset_scheme = framework::kAssetScheme;
  return origins;
}

base::Result<std::shared_ptr<const AccessAuthority>> build_access_authority(port::LocalOriginStyle style,
                                                                             const PolicySettings& settings) {
  // The policy comes first because only it can fail; its error is returned before a catalog is
  // built.
  auto policy = build_access_policy(settings);
  if (!policy) return base::fail(policy.error());
  return make_access_authority(build_permission_catalog(), std::move(*policy), style);
}

std::shared_ptr<const AccessAuthority> make_access_authority(PermissionCatalog catalog, AccessPolicy policy,
                                                             port::LocalOriginStyle style) {
  auto authority = std::make_shared<AccessAuthority>();
  authority->catalog = std::move(catalog);
  authority->policy = std::move(policy);
  authority->origins = local_origins_for(style);
  return authority;
}

framework::InvokeGate make_invoke_gate(std::shared_ptr<const AccessAuthority> authority) {
  // Held by shared pointer so that copies of the gate use one memo, and so that the const call
  // operator of the lambda can still update it.
  auto origins = std::make_shared<OriginMemo>();
  return [authority, origins](const framework::GateRequest& request) {
    framework::GateDecision verdict;
    auto origin = origins->judge(authority->origins, request.webview_label, request.caller_url);
    Decision decision = decide_call(*authority, request.key,
                                    CallSite{request.window_label, request.webview_label, request.caller_url},
                                    *origin);
    switch (decision.route) {
      case Decision::Route::refused:
        verdict.refusal = std::move(decision.refusal);
        return verdict;
      case Decision::Route::dispatcher:
        verdict.admitted = true;
        return verdict;
      // The channel fetch command can take this route without grants; its scope then holds at most
      // the plugin's global values.
      case Decision::Route::plugin:
        break;
    }
    // The grants are raw pointers obtained from the authority's policy, so the record carries its
    // own share of the authority to keep them valid after the gate is gone.
    AdmittedCall admitted{authority, std::move(decision.grants), plugin_of(request.key)};
    verdict.admitted = true;
    // The lambda must copy the record before the next line moves it away, or it would run with an
    // empty authority pointer. The values are gathered only when the scope is asked for.
    verdict.scope = [admitted] { return scope_values(admitted); };
    verdict.access = std::move(admitted);
    return verdict;
  };
}

bool open_url_check(const framework::Invoke& call, const std::string& url,
                    const std::optional<std::string>& with) {
  // The pointer form of any_cast gives null instead of throwing when the call carries no such
  // record, and the URL is then refused.
  const auto* admitted = std::any_cast<AdmittedCall>(&call.access);
  if (!admitted || !admitted->authority) return false;
  auto scope = call_scope(admitted->authority->policy, admitted->grants, kOpenerPlugin);
  if (!scope) return false;
  // A missing `with` is passed on as no app at all, not as an empty name.
  std::optional<std::string_view> app;
  if (with) app = *with;
  return check_open_url(*scope, url, app).ok();
}

}  // namespace access_control
