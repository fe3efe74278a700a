#pragma once
// A page URL taken apart into the components that origins and URL patterns compare.
#include <string>
#include <string_view>

#include "base/result.h"

namespace access_control {

struct UrlParts {
  std::string scheme;    // lower case
  std::string username;  // as written, percent-encoding kept
  std::string password;
  std::string host;      // ASCII lower case; an IPv6 address keeps its brackets
  std::string port;      // decimal without leading zeros; empty for none or the scheme's default
  std::string path;      // at least "/" for a URL with a host
  std::string query;     // without the "?"; empty for none
  std::string fragment;  // without the "#"; empty for none
};

// Splits an absolute URL of the form scheme://authority[path][?query][#fragment].
// Only the form a web engine reports for a loaded page is accepted: no white space,
// control or non-ASCII characters, no backslash or percent sign before the path, and a
// non-empty authority. Everything else is an error, so that no two readers of the same
// text can disagree about its host.
base::Result<UrlParts> split_url(std::string_view url);

// The default port of a scheme ("443" for https), or empty when it has none.
std::string_view default_port(std::string_view scheme);

}  // namespace access_control
