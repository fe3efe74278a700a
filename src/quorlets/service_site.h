#pragma once
// Where the service's pages live, and what the service windows accept as theirs: the
// https pages of the service's web host at its default port, the same pages the access
// policy's one remote grant admits.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorlets {

struct ServiceSite {
  std::string web_host;  // a plain host name, lower case
  // The engine's page on that host.
  std::string engine_path = "/desktop/engine";
};

// The engine page's address: "https://<web host><engine path>".
std::string engine_url(const ServiceSite& site);

// True for an https URL on the service's web host at the default port, without user
// name or password.
bool is_service_page(std::string_view url, const ServiceSite& site);

// What a service window does with a page that wants to go somewhere.
enum class NavigationVerdict {
  load,            // a page of the service: it loads in the window
  system_browser,  // another web page: the user's browser shows it, the window stays
  refuse,          // anything else (other schemes, malformed addresses): nothing happens
};

NavigationVerdict judge_navigation(std::string_view url, const ServiceSite& site);

// Bounds of the texts the dashboard and the pages hand in.
inline constexpr std::size_t kUrlLimit = 2048;         // bytes
inline constexpr std::size_t kTitleLimit = 256;        // bytes
inline constexpr std::size_t kSteerLimit = 4096;       // bytes
inline constexpr std::size_t kMessageLimit = 262144;   // bytes, either way

// The url of quorlets_connect_open, checked: an https page of the service within the
// bound; otherwise the failure text says what is wrong.
base::Result<void> check_connect_url(std::string_view url, const ServiceSite& site);

// A text within `limit` bytes; `what` names it in the failure text. With `single_line`,
// control characters are refused too (a window title).
base::Result<void> check_text(std::string_view text, std::string_view what, std::size_t limit,
                              bool single_line = false);

}  // namespace quorlets
