#pragma once
// The asset scheme's answer to one request: the embedded file that the URL names (with the
// fallbacks of a single-page application), its content type, and for an HTML page the
// composed Content-Security-Policy header. Pure: the caller sends the answer.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/asset_table.h"
#include "config/content_policy.h"

namespace config {

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;

  // The value of the first header with this name (compared exactly), or none.
  std::optional<std::string_view> header(std::string_view name) const;
};

inline constexpr std::string_view kAssetNotFoundPrefix = "asset not found: ";

// The request path of a URL served at `origin`: cut at "?" or "#", what follows the origin
// (nothing for another origin), one trailing "/" removed, percent-decoded (invalid UTF-8 as
// U+FFFD), then "index.html" when empty, else without one leading "/".
std::string request_path_of(std::string_view request_url, std::string_view origin);

// The asset key of a path: segments split at "/" and "\", empty and "." segments dropped
// (".." kept as it is), joined with "/" behind a leading "/".
std::string asset_key(std::string_view path);

// Answers a request for `request_url` from the table. Tries the request path, then it with
// ".html", then with "/index.html", then "index.html"; status 500 "asset not found: <path>"
// when none answers. `origin` is the local origin the pages are served at, which
// Access-Control-Allow-Origin repeats.
AssetResponse serve_asset(const AssetTable& assets, const ContentPolicy& security, std::string_view request_url,
                          std::string_view origin);

}  // namespace config
