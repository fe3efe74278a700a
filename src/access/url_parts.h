#pragma once
// A page URL taken apart into the components that origins and URL patterns compare.
#include <optional>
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

// Splits any absolute URL the same way, without the checks above: for addresses from
// settings or a server. The host is empty when the URL has none ("file:///x").
base::Result<UrlParts> split_any_url(std::string_view url);

// An IPv4 address written as one to four numbers in decimal, octal or hexadecimal
// ("127.1", "0x7f.0.0.1", "2130706433") as a dotted quad; nullopt for any other host.
std::optional<std::string> normal_ipv4(std::string_view host);

// A path with its "." and ".." segments resolved ("/a/./b/../c" is "/a/c").
std::string remove_dot_segments(std::string_view path);

// The default port of a scheme ("443" for https), or empty when it has none.
std::string_view default_port(std::string_view scheme);

}  // namespace access_control
