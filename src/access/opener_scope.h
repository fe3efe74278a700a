#pragma once
// The scope check of the opener's open_url. Opening a URL is the command's job, but a page
// must not hand the system arbitrary schemes (files, custom handlers, desktop launchers):
// besides the call's own scope, every URL must match the catalog's allow-default-urls
// scope (mailto:, tel:, http://, https://).
#include <optional>
#include <string>
#include <string_view>

#include "access/decision.h"
#include "access/scope.h"
#include "base/result.h"

namespace access_control {

inline constexpr std::string_view kOpenerPlugin = "opener";
inline constexpr std::string_view kOpenUrlCommandKey = "plugin:opener|open_url";

// "Not allowed to open url <url>", as the opener answers a refused URL.
std::string open_url_refusal_text(std::string_view url);

// Ok when the URL matches one of the allow-default-urls patterns.
base::Result<void> check_open_url_scope(std::string_view url);

// Ok when no deny entry of the call scope matches the URL, an allow entry matches it and
// names the same application as the call (or both name none), and the URL passes
// check_open_url_scope.
base::Result<void> check_open_url(const CallScope& scope, std::string_view url,
                                  std::optional<std::string_view> with_app);

// The whole open_url question for a call from a window's page: the access check, the
// call's scope from its grants, then check_open_url.
base::Result<void> check_open_url_call(const AccessAuthority& authority, std::string_view window_label,
                                       std::string_view caller_url, std::string_view url,
                                       std::optional<std::string_view> with_app);

}  // namespace access_control
