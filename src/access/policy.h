#pragma once
// The access policy: which command keys may be called, from which windows and webviews,
// from which origin, and with which scope. It is built once from the constant grant table
// and only read afterwards; the scope caches (scope.h) guard themselves.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/catalog.h"
#include "access/glob.h"
#include "access/origin.h"
#include "access/url_pattern.h"
#include "base/json.h"
#include "base/result.h"

namespace access_control {

struct GrantOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::local;
  std::optional<UrlPattern> url_pattern;  // present for remote only
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<uint64_t> scope_id;
};

struct CommandScope {
  std::vector<base::Json> allow;
  std::vector<base::Json> deny;
};

struct ScopeCaches;  // scope.h
std::shared_ptr<ScopeCaches> new_scope_caches();

struct AccessPolicy {
  TextMap<std::vector<CommandGrant>> allowed_commands;
  // A grant that matches here refuses the call before any allow is looked at.
  TextMap<std::vector<CommandGrant>> denied_commands;
  std::map<uint64_t, CommandScope> command_scopes;
  TextMap<CommandScope> global_scopes;  // by plugin name
  // Whether a local call of a command without the "plugin:" prefix is held against the
  // policy too; off, such calls go to the program's dispatcher unchecked.
  bool guards_app_commands = false;
  // Converted scope values, filled by the first call that needs them. Copies of a policy
  // share them, which is sound because scope values never change once built.
  std::shared_ptr<ScopeCaches> caches = new_scope_caches();
};

// The host of the service's web origin, whose https pages may post to the application
// from the Quorlets windows. A deployment value.
inline constexpr std::string_view kDefaultWebHost = "quorlets.io";

struct PolicySettings {
  std::string web_host = std::string(kDefaultWebHost);
};

// The program's policy: the grants of the constant table with their window patterns and
// the remote URL pattern compiled, the open_url scope under id 1, empty caches. Fails
// only when a pattern does not compile (a web host that is not a plain host name).
base::Result<AccessPolicy> build_access_policy(const PolicySettings& settings = {});

// The grants of the key (looked up byte for byte) that match the call, in stored order:
// same kind of origin (a remote grant also needs its URL pattern to match the page URL),
// and a webview pattern matching the webview label or a window pattern matching the window.
std::vector<const CommandGrant*> matching_grants(const TextMap<std::vector<CommandGrant>>& grants,
                                                 std::string_view key, std::string_view window,
                                                 std::string_view webview, const CallOrigin& origin);

}  // namespace access_control
