#pragma once
// The security section of the compiled-in configuration: the content security policy of the
// pages served from the embedded dashboard, the directives sent as configured, and the
// page-side switches. `compose_policy_header` turns it into a page's header.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/asset_table.h"

namespace config {

// Directive name -> its sources as one text, separated by single spaces. The order of the
// directives in a header is not part of the policy.
using PolicyDirectives = std::unordered_map<std::string, std::string>;

// How pages reach the native side: "brownfield" injects the bridge into the pages themselves.
enum class PagePattern { brownfield, isolation };

struct ContentPolicy {
  std::optional<PolicyDirectives> policy;
  std::optional<PolicyDirectives> development_policy;
  bool freeze_prototypes = false;
  std::vector<std::string> verbatim_directives;  // sent exactly as configured
  std::vector<std::string> asset_access_scope;   // paths pages may load through asset access
  bool asset_access_enabled = false;
  PagePattern page_pattern = PagePattern::brownfield;
  std::vector<std::string> inline_capabilities;
  std::optional<std::vector<std::pair<std::string, std::string>>> extra_headers;
  bool operator==(const ContentPolicy&) const = default;
};

// The outside map-tile service, whose images and data the dashboard and the page store's
// pages may load.
inline constexpr std::string_view kMapTileHost = "tile.openstreetmap.org";

// The directive names of the policy, in the order they are inserted.
inline constexpr std::string_view kScriptSrc = "script-src";
inline constexpr std::string_view kStyleSrc = "style-src";

// Placeholders a page may hold where a fresh nonce is to go; each one is replaced by its own.
inline constexpr std::string_view kScriptNoncePlaceholder = "{{ov-script-nonce}}";
inline constexpr std::string_view kStyleNoncePlaceholder = "{{ov-style-nonce}}";

// The program's security section: the nine directives, "style-src" verbatim, switches off.
ContentPolicy build_content_policy();

// The Content-Security-Policy header for one served page. Replaces each nonce placeholder in
// `page_text` by a fresh nonce, adds 'self', the nonces and the page's hash sources to
// "script-src" and "style-src" (unless verbatim), and joins the directives with "; ".
std::string compose_policy_header(const ContentPolicy& security, const std::vector<ScriptHash>& hashes,
                                  std::string& page_text);

}  // namespace config
