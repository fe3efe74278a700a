#include "quorlets/service_site.h"

#include "access/url_parts.h"

namespace quorlets {
namespace {

bool is_web_scheme(std::string_view scheme) { return scheme == "https" || scheme == "http"; }

// Texts arrive from JSON, so they are valid UTF-8 already; a title must also stay on one
// line, so it holds no control character.
bool has_control_character(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string engine_url(const ServiceSite& site) { return "https://" + site.web_host + site.engine_path; }

bool is_service_page(std::string_view url, const ServiceSite& site) {
  auto parts = access_control::split_url(url);
  return parts && parts->scheme == "https" && parts->username.empty() && parts->password.empty() &&
         parts->port.empty() && !site.web_host.empty() && parts->host == site.web_host;
}

NavigationVerdict judge_navigation(std::string_view url, const ServiceSite& site) {
  if (is_service_page(url, site)) return NavigationVerdict::load;
  auto parts = access_control::split_url(url);
  // Credentials in a link are a lure more often than a need; such a link goes nowhere.
  if (parts && is_web_scheme(parts->scheme) && parts->username.empty() && parts->password.empty()) {
    return NavigationVerdict::system_browser;
  }
  return NavigationVerdict::refuse;
}

base::Result<void> check_connect_url(std::string_view url, const ServiceSite& site) {
  if (url.size() > kUrlLimit) return base::fail("The url is longer than " + std::to_string(kUrlLimit) + " bytes.");
  if (!is_service_page(url, site)) return base::fail("The url must be an https page on " + site.web_host + ".");
  return base::ok();
}

base::Result<void> check_text(std::string_view text, std::string_view what, std::size_t limit, bool single_line) {
  if (text.size() > limit) {
    return base::fail("The " + std::string(what) + " is longer than " + std::to_string(limit) + " bytes.");
  }
  if (single_line && has_control_character(text)) {
    return base::fail("The " + std::string(what) + " must be one line of text.");
  }
  return base::ok();
}

}  // namespace quorlets
