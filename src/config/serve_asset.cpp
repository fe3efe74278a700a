/*
 * Turns a request URL into an answer from the embedded asset table. The URL is reduced to a
 * decoded path, the path to table keys that are tried in turn, and the first key that finds a file
 * also decides the content type and the page hashes. HTML pages pass through the policy composer
 * before they become the body. Without any match the answer is a plain-text error.
 */
#include "config/serve_asset.h"

#include "base/text.h"
#include "config/content_type.h"

namespace config {
namespace {

constexpr std::string_view kIndexPage = "index.html";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a "%" or "%4" at the end is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  // Checked only after all escapes are decoded, because one character may span several: "%C3%A9"
  // is two bytes but a single letter.
  return base::utf8_lossy(out);
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string_view> AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string request_path_of(std::string_view request_url, std::string_view origin) {
  std::string_view url = request_url.substr(0, request_url.find_first_of("?#"));
  std::string_view path = url.substr(0, origin.size()) == origin ? url.substr(origin.size()) : std::string_view{};
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  // Covers the bare origin, with or without "/", and also URLs of another origin.
  if (decoded.empty()) return std::string(kIndexPage);
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

// For example, "a//./b\c" becomes "/a/b/c", and an empty path becomes "/".
std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    // After the last segment this passes path.size(), which ends the loop.
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

AssetResponse serve_asset(const AssetTable& assets, const ContentPolicy& security, std::string_view request_url,
                          std::string_view origin) {
  const std::string path = request_path_of(request_url, origin);
  std::string asset_path;
  std::optional<std::string> body;
  // Candidates are formed one at a time: most requests name their file exactly.
  for (int candidate = 0; candidate < 4 && !body; ++candidate) {
    // For "settings" the keys are "/settings", "/settings.html", "/settings/index.html" and
    // "/index.html".
    switch (candidate) {
      case 0: asset_path = asset_key(path); break;
      case 1: asset_path = asset_key(path + ".html"); break;
      case 2: asset_path = asset_key(path + "/index.html"); break;
      default: asset_path = asset_key(kIndexPage); break;
    }
    // A hit ends the loop before asset_path changes again, so below it names the file served, not
    // the one requested.
    body = lookup_asset(assets, asset_path);
  }

  AssetResponse response;
  if (!body) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(origin)}};
    response.body = std::string(kAssetNotFoundPrefix) + path;
    return response;
  }
  // This assignment replaces the whole list, so it must come before the other headers are added.
  // AssetResponse::header returns the first match, so a configured header hides a later one of the
  // same name.
  if (security.extra_headers) response.headers = *security.extra_headers;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  std::optional<std::string> policy_header;
  if (ends_with(asset_path, ".html") && security.policy) {
    std::string page = base::utf8_lossy(*body);
    // Hashes are looked up by the served file's key, so a fallback to the index page uses that
    // page's own hashes.
    policy_header = compose_policy_header(security, page_hashes(assets, asset_path), page);
    body = std::move(page);
  }
  // The type is the served file's: a request that fell back to the index page gets the
  // page's type, whatever its own path ends in.
  response.headers.emplace_back("Content-Type", std::string(content_type_for(*body, asset_path)));
  if (policy_header) response.headers.emplace_back("Content-Security-Policy", std::move(*policy_header));
  response.body = std::move(*body);
  return response;
}

}  // namespace config
