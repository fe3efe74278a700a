/*
 * Builds the policy from the constant grant table and finds the grants that fit a call.
 * build_access_policy expands each row into one grant per command, compiling its window patterns
 * and, for remote rows, a URL pattern on the configured host. matching_grants later looks up a
 * command key and filters its grants by origin and label.
 */
#include "access/policy.h"

#include "access/grant_table.h"
#include "access/scope.h"

namespace access_control {

namespace {

// Stops at the first pattern that fails, so a grant is never built with part of its windows.
base::Result<std::vector<GlobPattern>> compile_globs(std::span<const std::string_view> texts) {
  std::vector<GlobPattern> patterns;
  for (std::string_view text : texts) {
    auto pattern = compile_glob(text);
    if (!pattern) return base::fail(pattern.error());
    patterns.push_back(std::move(*pattern));
  }
  return patterns;
}

// The host goes into a pattern's text, so it may hold nothing that a pattern reads as
// structure (a slash, a port, user info, a wildcard).
bool is_plain_host_name(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

base::Result<GrantOrigin> grant_origin(tables::GrantOrigin kind, const PolicySettings& settings) {
  GrantOrigin origin;
  if (kind == tables::GrantOrigin::local) return origin;
  if (!is_plain_host_name(settings.web_host)) {
    return base::fail("the web host is not a plain host name: " + settings.web_host);
  }
  origin.kind = GrantOrigin::Kind::remote;
  auto pattern = compile_url_pattern("https://" + settings.web_host + "/*");
  if (!pattern) return base::fail(pattern.error());
  origin.url_pattern = std::move(*pattern);
  return origin;
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  for (const GlobPattern& pattern : patterns) {
    if (glob_matches(pattern, label)) return true;
  }
  return false;
}

// The kinds do not overlap: a local page never satisfies a remote grant, even if its URL would
// match, and a remote page without parsed parts satisfies none.
bool origin_matches(const GrantOrigin& grant, const CallOrigin& call) {
  if (grant.kind == GrantOrigin::Kind::local) return call.local;
  if (call.local || !call.parts || !grant.url_pattern) return false;
  return url_pattern_matches(*grant.url_pattern, *call.parts);
}

}  // namespace

std::shared_ptr<ScopeCaches> new_scope_caches() { return std::make_shared<ScopeCaches>(); }

base::Result<AccessPolicy> build_access_policy(const PolicySettings& settings) {
  AccessPolicy policy;
  for (const tables::GrantRow& row : tables::kGrantRows) {
    for (std::string_view command : row.commands) {
      CommandGrant grant;
      auto origin = grant_origin(row.origin, settings);
      if (!origin) return base::fail(origin.error());
      grant.origin = std::move(*origin);
      // Only window patterns are set, so grants built here match by window label alone.
      auto windows = compile_globs(row.windows);
      if (!windows) return base::fail(windows.error());
      grant.windows = std::move(*windows);
      grant.scope_id = row.scope_id;
      std::vector<CommandGrant> grants;
      grants.push_back(std::move(grant));
      policy.allowed_commands.insert_or_assign(command_key(row.plugin, command), std::move(grants));
    }
  }
  CommandScope open_url_scope;
  // The scope lets any URL text through as far as the grant goes; the opener's default patterns
  // narrow it afterwards.
  open_url_scope.allow.push_back(base::Json{{"url", "*"}});
  // The id must be the one the open_url row carries, or call_scope fails with an unknown scope id.
  policy.command_scopes.emplace(tables::kOpenUrlScopeId, std::move(open_url_scope));
  policy.guards_app_commands = false;
  return policy;
}

// The pointers lead into the given map, so they hold only while it lives unchanged. An unknown key
// gives an empty list, and so does a grant with no patterns at all.
std::vector<const CommandGrant*> matching_grants(const TextMap<std::vector<CommandGrant>>& grants,
                                                 std::string_view key, std::string_view window,
                                                 std::string_view webview, const CallOrigin& origin) {
  std::vector<const CommandGrant*> matching;
  auto found = grants.find(key);
  if (found == grants.end()) return matching;
  for (const CommandGrant& grant : found->second) {
    if (!origin_matches(grant.origin, origin)) continue;
    if (any_matches(grant.webviews, webview) || any_matches(grant.windows, window)) {
      matching.push_back(&grant);
    }
  }
  return matching;
}

}  // namespace access_control
