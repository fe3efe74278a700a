#pragma once
// URL patterns written as constructor strings ("https://example.com/*"), compiled once and
// matched component by component against a page URL. Each component's pattern is made of
// literal text, `*` (any run of characters, also none) and `\x` for a literal x. Named
// groups, regular-expression groups, `{…}` groups and modifiers are not supported and fail
// to compile, so no pattern can mean more than it says.
#include <string>
#include <string_view>
#include <vector>

#include "access/url_parts.h"
#include "access/wildcard_match.h"
#include "base/result.h"

namespace access_control {

struct UrlPatternComponent {
  std::string text;  // the component's pattern after the defaults were applied
  std::vector<MatchStep> steps;
};

struct UrlPattern {
  std::string source;
  UrlPatternComponent protocol, username, password, hostname, port, pathname, search, hash;
};

// Parses the constructor string and compiles every component. Absent user name and
// password become "*"; with a host name and no port the port is empty (the scheme's
// default only); an absent or empty search or hash, and an absent, empty or "/" path,
// become "*"; a port equal to the scheme's default counts as empty.
base::Result<UrlPattern> compile_url_pattern(std::string_view source);

// True when every component of the URL matches its component pattern.
bool url_pattern_matches(const UrlPattern& pattern, const UrlParts& url);

}  // namespace access_control
