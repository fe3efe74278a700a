#pragma once
// The access authority as the framework's hooks: the invoke gate that every call passes
// before any handler, and the opener's open_url check. Start-up builds the authority from
// the application context and hands these to the framework.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/decision.h"
#include "framework/basic_plugins.h"
#include "framework/invoke.h"
#include "port/uri_scheme.h"

namespace access_control {

// What the gate hands an admitted plugin call, in the call's `access`.
struct AdmittedCall {
  std::shared_ptr<const AccessAuthority> authority;
  std::vector<const CommandGrant*> grants;
  std::string plugin;  // the plugin named by the key
};

// The program's local origins in the web engine's form: the framework's asset scheme
// and the page store's scheme.
LocalOrigins local_origins_for(port::LocalOriginStyle style);

// The program's authority for this web engine: the catalog, the policy with its remote
// grant on `settings.web_host`, and the local origins of `style`. Fails when the policy
// does not build.
base::Result<std::shared_ptr<const AccessAuthority>> build_access_authority(port::LocalOriginStyle style,
                                                                             const PolicySettings& settings = {});

// The authority over a catalog and a policy built already (the application context's),
// with the local origins of `style`.
std::shared_ptr<const AccessAuthority> make_access_authority(PermissionCatalog catalog, AccessPolicy policy,
                                                             port::LocalOriginStyle style);

// The gate: refused calls get the refusal text; admitted plugin calls carry their grants
// and a scope function that yields the JSON scope values of those grants and of their
// plugin's global scope; dispatcher calls carry neither.
framework::InvokeGate make_invoke_gate(std::shared_ptr<const AccessAuthority> authority);

// The open_url check for a call the gate admitted: its scope (converted once per scope
// id) and the default URL schemes. A call that did not come through the gate is refused.
bool open_url_check(const framework::Invoke& call, const std::string& url,
                    const std::optional<std::string>& with);

}  // namespace access_control
