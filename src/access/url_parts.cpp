#include "access/url_parts.h"

#include <curl/curl.h>

#include <memory>

#include "base/text.h"

namespace access_control {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// One component, or empty when the URL has none.
base::Result<std::string> get_part(CURLU* handle, CURLUPart part) {
  char* value = nullptr;
  const CURLUcode code = curl_url_get(handle, part, &value, 0);
  if (code == CURLUE_OK) {
    std::string text = value ? value : "";
    curl_free(value);
    return text;
  }
  switch (code) {
    case CURLUE_NO_USER:
    case CURLUE_NO_PASSWORD:
    case CURLUE_NO_PORT:
    case CURLUE_NO_QUERY:
    case CURLUE_NO_FRAGMENT:
      return std::string();
    default:
      return base::fail("invalid url");
  }
}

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
base::Result<std::string> normal_port(std::string_view scheme, std::string port) {
  if (port.empty()) return port;
  for (char c : port) {
    if (c < '0' || c > '9') return base::fail("invalid url");
  }
  const size_t nonzero = port.find_first_not_of('0');
  port = nonzero == std::string::npos ? "0" : port.substr(nonzero);
  if (port.size() > 5 || std::stoul(port) > 65535) return base::fail("invalid url");
  if (port == default_port(scheme)) port.clear();
  return port;
}

}  // namespace

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return "";
}

base::Result<UrlParts> split_url(std::string_view url) {
  if (auto form = check_engine_form(url); !form) return base::fail(form.error());
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle) return base::fail("invalid url");
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return base::fail("invalid url");
  }
  UrlParts parts;
  std::string port;
  struct Field {
    CURLUPart part;
    std::string* into;
  };
  const Field fields[] = {
      {CURLUPART_SCHEME, &parts.scheme},     {CURLUPART_USER, &parts.username},
      {CURLUPART_PASSWORD, &parts.password}, {CURLUPART_HOST, &parts.host},
      {CURLUPART_PORT, &port},               {CURLUPART_PATH, &parts.path},
      {CURLUPART_QUERY, &parts.query},       {CURLUPART_FRAGMENT, &parts.fragment},
  };
  for (const Field& field : fields) {
    auto value = get_part(handle.get(), field.part);
    if (!value) return base::fail(value.error());
    *field.into = std::move(*value);
  }
  if (parts.host.empty()) return base::fail("invalid url");
  parts.scheme = base::ascii_lower(parts.scheme);
  parts.host = base::ascii_lower(parts.host);
  auto normal = normal_port(parts.scheme, std::move(port));
  if (!normal) return base::fail(normal.error());
  parts.port = std::move(*normal);
  if (parts.path.empty()) parts.path.assign(1, '/');
  return parts;
}

}  // namespace access_control
