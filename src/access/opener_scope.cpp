/*
 * Decides whether open_url may open a given URL. check_open_url_call gets the access decision,
 * gathers the scope of the granted entries and passes it to check_open_url, which applies deny
 * entries, then allow entries, then the fixed default patterns. A URL must pass all the stages,
 * and the first failure ends the check.
 */
#include "access/opener_scope.h"

#include "access/manifest_table.h"

namespace access_control {

namespace {

// The allow-default-urls entries, compiled once for the process.
const UrlScope& default_urls_scope() {
  static const UrlScope scope = [] {
    UrlScope compiled;
    for (std::string_view url : tables::kDefaultUrls) {
      auto glob = compile_glob(url);
      // A pattern that does not compile is left out, which can only make the check stricter.
      if (glob) compiled.allow.push_back(UrlScopeEntry{std::move(*glob), std::nullopt});
    }
    return compiled;
  }();
  return scope;
}

// An entry without an app matches only a call without one; it is no wildcard. The scope {"url":
// "*"} thus refuses a call that names an application.
bool same_app(const std::optional<std::string>& entry_app, std::optional<std::string_view> call_app) {
  if (!entry_app || !call_app) return !entry_app && !call_app;
  return *entry_app == *call_app;
}

}  // namespace

std::string open_url_refusal_text(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}

base::Result<void> check_open_url_scope(std::string_view url) {
  for (const UrlScopeEntry& entry : default_urls_scope().allow) {
    if (glob_matches(entry.url, url)) return base::ok();
  }
  return base::fail(open_url_refusal_text(url));
}

base::Result<void> check_open_url(const CallScope& scope, std::string_view url,
                                  std::optional<std::string_view> with_app) {
  // Deny entries come first and ignore the application, so a match here refuses the URL whatever
  // the allow entries say.
  for (const UrlScopeEntry* entry : scope.deny) {
    if (glob_matches(entry->url, url)) return base::fail(open_url_refusal_text(url));
  }
  bool allowed = false;
  for (const UrlScopeEntry* entry : scope.allow) {
    if (glob_matches(entry->url, url) && same_app(entry->app, with_app)) {
      allowed = true;
      break;
    }
  }
  if (!allowed) return base::fail(open_url_refusal_text(url));
  // Keeps a wide scope entry such as "*" from admitting a URL outside the default patterns.
  return check_open_url_scope(url);
}

base::Result<void> check_open_url_call(const AccessAuthority& authority, std::string_view window_label,
                                       std::string_view caller_url, std::string_view url,
                                       std::optional<std::string_view> with_app) {
  const Decision decision =
      decide_call(authority, kOpenUrlCommandKey, CallSite{window_label, window_label, caller_url});
  if (decision.route == Decision::Route::refused) return base::fail(decision.refusal);
  auto scope = call_scope(authority.policy, decision.grants, kOpenerPlugin);
  if (!scope) return base::fail(scope.error());
  return check_open_url(*scope, url, with_app);
}

}  // namespace access_control
