#include "access/url_parts.h"

#include <arpa/inet.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "base/text.h"

namespace access_control {

namespace {

constexpr size_t kLongestScheme = 40;

bool is_scheme_char(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The checks that keep this parser and a web engine's in agreement (see the header).
base::Result<void> check_engine_form(std::string_view url) {
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return base::fail("invalid url");
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return base::fail("invalid url");
  for (size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(url[i], i == 0)) return base::fail("invalid url");
  }
  const std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return base::fail("invalid url");
  const std::string_view after_slashes = rest.substr(2);
  const size_t authority_end = after_slashes.find_first_of("/?#");
  const std::string_view authority = after_slashes.substr(0, authority_end);
  if (authority.empty()) return base::fail("invalid url");
  const size_t at = authority.rfind('@');
  const std::string_view host_and_port =
      at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host_and_port.find('%') != std::string_view::npos) return base::fail("invalid url");
  const std::string_view before_query =
      after_slashes.substr(0, after_slashes.find_first_of("?#"));
  if (before_query.find('\\') != std::string_view::npos) return base::fail("invalid url");
  return base::ok();
}

// "0443" and "443" are the same port; the scheme's default port is no port.
std::string normal_port(std::string_view scheme, int port) {
  if (port < 0) return "";
  std::string text = std::to_string(port);
  if (text == default_port(scheme)) text.clear();
  return text;
}

// Every '%' is handed to GLib as "%25" and restored afterwards: GLib decodes percent-encoded
// unreserved characters ("%41" comes back as "A") even when asked to keep the encoding, and
// refuses a '%' not followed by two hex digits, where a page URL keeps both as written.
std::string shield_percent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%') out += "%25";
    else out += c;
  }
  return out;
}

std::string unshield_percent(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* c = text; *c; ++c) {
    out += *c;
    if (*c == '%' && c[1] == '2' && c[2] == '5') c += 2;
  }
  return out;
}

// A host name may not hold these; an engine would read the text some other way.
bool is_host_name(std::string_view host) {
  return host.find_first_of("!\"$%&'()*+,:;<=>@[\\]^`{}") == std::string_view::npos;
}

// One number of an IPv4 address in C's notations: 0x1f hexadecimal, 017 octal, 17 decimal.
// Reads as far as the notation allows; nullopt past 32 bits.
std::optional<std::uint64_t> read_ipv4_number(std::string_view& text) {
  unsigned base = 10;
  size_t at = 0;
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(text[2]))) {
    base = 16;
    at = 2;
  } else if (text.size() >= 2 && text[0] == '0') {
    base = 8;
  }
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else break;
    if (digit >= base) break;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  text.remove_prefix(at);
  return value;
}

}  // namespace

std::optional<std::string> normal_ipv4(std::string_view host) {
  std::array<std::uint64_t, 4> parts{};
  size_t count = 0;
  while (true) {
    if (host.empty() || host[0] < '0' || host[0] > '9' || count == parts.size()) return std::nullopt;
    auto number = read_ipv4_number(host);
    if (!number) return std::nullopt;
    parts[count++] = *number;
    if (host.empty()) break;
    if (host[0] != '.') return std::nullopt;
    host.remove_prefix(1);
  }
  // The last number fills the bytes the others leave: "127.1" is 127.0.0.1.
  std::uint64_t address = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    address |= parts[i] << (8 * (3 - i));
  }
  const unsigned last_bits = 8 * static_cast<unsigned>(5 - count);
  if (last_bits < 32 && parts[count - 1] >> last_bits) return std::nullopt;
  address |= parts[count - 1];
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string remove_dot_segments(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else {
      const size_t next = path.find('/', 1);
      out.append(path.substr(0, next));
      path.remove_prefix(next == std::string_view::npos ? path.size() : next);
    }
  }
  return out;
}

namespace {

// An IPv6 address without its brackets, in its shortest text when that is shorter.
std::optional<std::string> normal_ipv6(std::string_view address) {
  if (address.empty() || address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string text(address);
  in6_addr bytes{};
  if (inet_pton(AF_INET6, text.c_str(), &bytes) != 1) return std::nullopt;
  char shortest[INET6_ADDRSTRLEN];
  if (inet_ntop(AF_INET6, &bytes, shortest, sizeof shortest) && std::strlen(shortest) < text.size()) return shortest;
  return text;
}

// An IPv6 address may name the interface it is reached through after a '%' ("[fe80::1%25eth0]").
// The zone is no part of the host, so it is dropped from the text; one of more than fifteen
// characters, or none, makes the URL invalid.
base::Result<std::string> without_ipv6_zone(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return std::string(url);
  const size_t authority = colon + 3;
  const size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const size_t at = url.substr(0, authority_end).find('@', authority);
  const size_t host = at == std::string_view::npos ? authority : at + 1;
  if (host >= authority_end || url[host] != '[') return std::string(url);
  const size_t close = url.substr(0, authority_end).find(']', host);
  if (close == std::string_view::npos) return std::string(url);
  const size_t percent = url.find_first_not_of("0123456789abcdefABCDEF:.", host + 1);
  if (percent >= close || url[percent] != '%') return std::string(url);
  size_t zone = percent + 1;
  if (url.substr(zone, 2) == "25" && zone + 2 < close) zone += 2;
  if (zone == close || close - zone > 15) return base::fail("invalid url");
  std::string text(url);
  text.erase(percent, close - percent);
  return text;
}

// Schemes whose user name may carry login options after a ';' ("user;AUTH=PLAIN").
bool has_login_options(std::string_view scheme) {
  for (std::string_view name : {"imap", "imaps", "pop3", "pop3s", "smtp", "smtps"}) {
    if (scheme == name) return true;
  }
  return false;
}

struct GFreeDeleter {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

}  // namespace

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return "";
}

base::Result<UrlParts> split_any_url(std::string_view url) {
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return base::fail("invalid url");
  }
  auto unzoned = without_ipv6_zone(url);
  if (!unzoned) return base::fail(unzoned.error());
  const std::string text = shield_percent(*unzoned);
  char* scheme = nullptr;
  char* user = nullptr;
  char* password = nullptr;
  char* host = nullptr;
  int port = -1;
  char* path = nullptr;
  char* query = nullptr;
  char* fragment = nullptr;
  const GUriFlags flags =
      static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS | G_URI_FLAGS_HAS_PASSWORD);
  const bool split = g_uri_split_with_user(text.c_str(), flags, &scheme, &user, &password, nullptr, &host, &port,
                                           &path, &query, &fragment, nullptr);
  const GText owned[] = {GText(scheme), GText(user), GText(password), GText(host),
                         GText(path),   GText(query), GText(fragment)};
  if (!split || !scheme) return base::fail("invalid url");
  UrlParts parts;
  parts.scheme = base::ascii_lower(scheme);
  if (parts.scheme.size() > kLongestScheme) return base::fail("invalid url");
  parts.username = unshield_percent(user);
  parts.password = unshield_percent(password);
  if (has_login_options(parts.scheme)) {
    const size_t options = parts.username.find(';');
    if (options != std::string::npos) parts.username.erase(options);
    else parts.password.erase(std::min(parts.password.find(';'), parts.password.size()));
  }
  const std::string_view host_text(host ? host : "");
  if (host_text.find(':') != std::string_view::npos) {
    auto address = normal_ipv6(host_text);
    if (!address) return base::fail("invalid url");
    parts.host = "[" + base::ascii_lower(*address) + "]";
  } else if (auto address = normal_ipv4(host_text)) {
    parts.host = std::move(*address);
  } else if (is_host_name(host_text)) {
    parts.host = base::ascii_lower(host_text);
  } else {
    return base::fail("invalid url");
  }
  parts.port = normal_port(parts.scheme, port);
  parts.path = remove_dot_segments(unshield_percent(path));
  parts.query = unshield_percent(query);
  parts.fragment = unshield_percent(fragment);
  if (parts.path.empty() && !parts.host.empty()) parts.path.assign(1, '/');
  return parts;
}

base::Result<UrlParts> split_url(std::string_view url) {
  if (auto form = check_engine_form(url); !form) return base::fail(form.error());
  auto parts = split_any_url(url);
  // A file URL's host names no server, so it makes no origin.
  if (!parts || parts->host.empty() || parts->scheme == "file") return base::fail("invalid url");
  return parts;
}

}  // namespace access_control
