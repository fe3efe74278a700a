#pragma once
// The scope that an admitted call receives: the scope values of its matching grants and
// its plugin's global scope, converted into URL scope entries (the one kind of scope entry
// this program's commands read). Each scope id is converted by the first call that needs
// it and kept; concurrent first calls wait for one conversion and share it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/glob.h"
#include "access/policy.h"
#include "base/json.h"
#include "base/lockable.h"
#include "base/result.h"

namespace access_control {

// One entry: a glob over the whole URL text and, optionally, the application it opens with.
struct UrlScopeEntry {
  GlobPattern url;
  std::optional<std::string> app;
};

struct UrlScope {
  std::vector<UrlScopeEntry> allow;
  std::vector<UrlScopeEntry> deny;
};

// An entry from its JSON form {"url": <glob>} or {"url": <glob>, "app": <name>}.
base::Result<UrlScopeEntry> convert_url_scope_entry(const base::Json& value);
base::Result<UrlScope> convert_url_scope(const std::vector<base::Json>& allow,
                                         const std::vector<base::Json>& deny);

struct ScopeSlot {
  std::once_flag converted;
  std::optional<base::Result<UrlScope>> value;
};

struct ScopeCaches {
  base::Lockable<std::map<uint64_t, std::shared_ptr<ScopeSlot>>> by_scope_id;
  base::Lockable<std::map<std::string, std::shared_ptr<ScopeSlot>, std::less<>>> global_by_plugin;
};

// What a call receives: entries in grant order, then the plugin's global scope. The
// entries live in the policy's caches, as long as the policy.
struct CallScope {
  std::vector<const UrlScopeEntry*> allow;
  std::vector<const UrlScopeEntry*> deny;
};

// The scope of a call with these matching grants; fails when a scope value does not
// convert (the same failure for every later call).
base::Result<CallScope> call_scope(const AccessPolicy& policy,
                                   const std::vector<const CommandGrant*>& grants,
                                   std::string_view plugin);

}  // namespace access_control
