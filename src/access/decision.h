#pragma once
// The access check of one command call: admitted to its plugin with the matching grants,
// passed to the program's own dispatcher, or refused with "Command <key> not allowed by ACL".
// A refusal changes nothing; the page may call again.
#include <string>
#include <string_view>
#include <vector>

#include "access/catalog.h"
#include "access/origin.h"
#include "access/policy.h"
#include "base/result.h"

namespace access_control {

// What the gate needs besides the call: the policy (with the catalog kept beside it), the
// local origin forms of the web engine, and the framework's internal command that fetches
// data sent over a channel, which the check never refuses (empty: the framework has none).
struct AccessAuthority {
  PermissionCatalog catalog;
  AccessPolicy policy;
  LocalOrigins origins;
  std::string channel_fetch_command;
};

struct CallSite {
  std::string_view window;   // label of the calling window
  std::string_view webview;  // label of the calling webview
  std::string_view url;      // the calling page's URL, as the webview reports it
};

struct Decision {
  enum class Route { plugin, dispatcher, refused };
  Route route = Route::refused;
  std::vector<const CommandGrant*> grants;  // for Route::plugin
  std::string refusal;                      // for Route::refused
};

// "Command <key> not allowed by ACL", the key exactly as called.
std::string refusal_text(std::string_view key);

// The full decision for a call of the key from the call site. A key without the
// "plugin:" prefix from a local page goes to the dispatcher when it is a snake_case name.
Decision decide_call(const AccessAuthority& authority, std::string_view key, const CallSite& site);
// As above with the caller's origin already judged (call_origin of `site.url`), for a
// caller that keeps the judgement of a page it has seen.
Decision decide_call(const AccessAuthority& authority, std::string_view key, const CallSite& site,
                     const CallOrigin& origin);

// The gate's question in its plainest form: may this window's page at this URL call this
// key? The webview is the window's own (same label). Ok, or the refusal text.
base::Result<void> check_invoke(const AccessAuthority& authority, std::string_view window_label,
                                std::string_view caller_url, std::string_view command_key);

}  // namespace access_control
