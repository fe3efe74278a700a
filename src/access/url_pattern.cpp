/*
 * Turns a pattern string into match steps, one list for each URL component, and runs those lists
 * against the fields of a URL already taken apart. split_constructor_string only finds the
 * component boundaries: it leaves backslash escapes in the text, and compile_component resolves
 * them later, so an escaped delimiter stays inside its component. Defaults are filled in between
 * these two stages and are compiled like written text. The first failure ends compilation, so a
 * caller gets a complete pattern or an error.
 */
#include "access/url_pattern.h"

#include <optional>

#include "base/text.h"

namespace access_control {

namespace {

// An unset member was absent from the source, an empty one was written without text. The
// difference matters for user name and password: absent becomes "*", while the empty password in
// "user:@host" matches only an empty password.
struct RawComponents {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search,
      hash;
};

// Finds the first of `stops` in `text` from `from` that is not escaped by a backslash.
size_t find_unescaped(std::string_view text, std::string_view stops, size_t from = 0) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (stops.find(text[i]) != std::string_view::npos) return i;
  }
  return std::string_view::npos;
}

// Scans forward even though it wants the last match, because whether a character is escaped
// depends on the backslashes before it.
size_t rfind_unescaped(std::string_view text, char stop) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == stop) found = i;
  }
  return found;
}

base::Result<RawComponents> split_constructor_string(std::string_view source) {
  RawComponents raw;
  const size_t colon = source.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return base::fail("a URL pattern needs a protocol");
  }
  raw.protocol = std::string(source.substr(0, colon));
  std::string_view rest = source.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return base::fail("a URL pattern needs an authority");
  rest.remove_prefix(2);

  const size_t authority_end = find_unescaped(rest, "/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // The last unescaped "@" ends the user info, so "user:p@ss@host" gives the password "p@ss" and
  // the host "host".
  const size_t at = rfind_unescaped(authority, '@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const size_t user_end = find_unescaped(userinfo, ":");
    raw.username = std::string(userinfo.substr(0, user_end));
    if (user_end != std::string_view::npos) raw.password = std::string(userinfo.substr(user_end + 1));
    authority.remove_prefix(at + 1);
  }
  // A colon inside an IPv6 bracket is part of the host.
  const size_t bracket_end = authority.find(']');
  // Starting at the closing bracket skips the colons inside it; without a bracket the search
  // covers the whole authority.
  const size_t port_colon =
      find_unescaped(authority, ":", bracket_end == std::string_view::npos ? 0 : bracket_end);
  raw.hostname = std::string(authority.substr(0, port_colon));
  if (port_colon != std::string_view::npos) raw.port = std::string(authority.substr(port_colon + 1));
  if (raw.hostname->empty()) return base::fail("a URL pattern needs a host name");

  // The hash is cut off before the search, so a "?" after the "#" belongs to the hash: "#a?b" has
  // the hash "a?b" and no search.
  const size_t hash_at = find_unescaped(rest, "#");
  if (hash_at != std::string_view::npos) {
    raw.hash = std::string(rest.substr(hash_at + 1));
    rest = rest.substr(0, hash_at);
  }
  const size_t search_at = find_unescaped(rest, "?");
  if (search_at != std::string_view::npos) {
    raw.search = std::string(rest.substr(search_at + 1));
    rest = rest.substr(0, search_at);
  }
  raw.pathname = std::string(rest);
  return raw;
}

// Compiles one component's pattern. `lower_literals` folds literal letters to lower case
// for the components that a URL parser folds too (protocol and host name).
base::Result<UrlPatternComponent> compile_component(std::string text, bool lower_literals) {
  UrlPatternComponent component;
  const std::u32string codes = decode_utf8(text);
  for (size_t i = 0; i < codes.size(); ++i) {
    const char32_t code = codes[i];
    if (code >= 0x80) return base::fail("non-ASCII text in a URL pattern is not supported");
    MatchStep step;
    if (code == U'*') {
      if (i + 1 < codes.size() && (codes[i + 1] == U'?' || codes[i + 1] == U'+')) {
        return base::fail("modifiers in a URL pattern are not supported");
      }
      // The character class of a new step already accepts any character, so only the repeat has to
      // be set for a wildcard.
      step.repeat = MatchStep::Repeat::any_number;
      component.steps.push_back(step);
      continue;
    }
    if (code == U':') return base::fail("named groups in a URL pattern are not supported");
    if (code == U'(' || code == U')' || code == U'{' || code == U'}') {
      return base::fail("groups in a URL pattern are not supported");
    }
    char32_t literal = code;
    if (code == U'\\') {
      if (i + 1 >= codes.size()) return base::fail("a URL pattern ends in a backslash");
      // Taking the next code here bypasses the checks above, which is how "\*" or "\:" becomes a
      // plain literal.
      literal = codes[++i];
    }
    // Split URLs carry scheme and host in lower case, so an upper-case literal left as written
    // could not match them.
    if (lower_literals && literal >= U'A' && literal <= U'Z') literal = literal - U'A' + U'a';
    step.chars.kind = CharClass::Kind::exactly;
    step.chars.code = literal;
    component.steps.push_back(step);
  }
  component.text = std::move(text);
  return component;
}

// Treats an empty value like an absent one, so a bare trailing "?" or "#" in the pattern restricts
// nothing.
std::string with_default(const std::optional<std::string>& value, std::string fallback) {
  return value && !value->empty() ? *value : fallback;
}

}  // namespace

base::Result<UrlPattern> compile_url_pattern(std::string_view source) {
  auto raw = split_constructor_string(source);
  if (!raw) return base::fail(raw.error());
  const std::string protocol = base::ascii_lower(*raw->protocol);
  std::string port = raw->port.value_or("");
  if (port == default_port(protocol)) port.clear();
  std::string pathname = raw->pathname.value_or("");
  if (pathname.empty() || pathname == "/") pathname.assign(1, '*');

  UrlPattern pattern;
  pattern.source = std::string(source);
  struct Part {
    UrlPatternComponent* into;
    std::string text;
    bool lower;
  };
  Part parts[] = {
      {&pattern.protocol, protocol, true},
      {&pattern.username, raw->username.value_or("*"), false},
      {&pattern.password, raw->password.value_or("*"), false},
      {&pattern.hostname, *raw->hostname, true},
      {&pattern.port, port, false},
      {&pattern.pathname, pathname, false},
      {&pattern.search, with_default(raw->search, "*"), false},
      {&pattern.hash, with_default(raw->hash, "*"), false},
  };
  // Parts are compiled in the order listed, so with several unsupported components the error
  // reported is that of the first. An empty text compiles to no steps and matches only an empty
  // field, which is how an empty port excludes "example.com:8080".
  for (Part& part : parts) {
    auto compiled = compile_component(std::move(part.text), part.lower);
    if (!compiled) return base::fail(compiled.error());
    *part.into = std::move(*compiled);
  }
  return pattern;
}

bool url_pattern_matches(const UrlPattern& pattern, const UrlParts& url) {
  const std::pair<const UrlPatternComponent*, const std::string*> pairs[] = {
      {&pattern.protocol, &url.scheme},   {&pattern.username, &url.username},
      {&pattern.password, &url.password}, {&pattern.hostname, &url.host},
      {&pattern.port, &url.port},         {&pattern.pathname, &url.path},
      {&pattern.search, &url.query},      {&pattern.hash, &url.fragment},
  };
  // All components must match, so the first mismatch decides.
  for (const auto& [component, value] : pairs) {
    if (!steps_match(component->steps, decode_utf8(*value))) return false;
  }
  return true;
}

}  // namespace access_control
