/*
 * Judges whether a page belongs to the program and remembers the judgement per webview.
 * call_origin splits the URL and asks is_local, while OriginMemo::judge calls it only when a
 * webview is new or reports another URL.
 */
#include "access/origin.h"

#include "base/text.h"

namespace access_control {

namespace {

constexpr std::string_view kLocalhost = "localhost";

bool is_local(const LocalOrigins& origins, const UrlParts& url) {
  const std::string asset_scheme = base::ascii_lower(origins.asset_scheme);
  // Tested before the port rule below, because a development server's URL usually names a port.
  if (origins.app_url) {
    auto app = split_url(*origins.app_url);
    if (app && app->scheme == url.scheme && app->host == url.host && app->port == url.port) return true;
  }
  if (!url.port.empty()) return false;
  switch (origins.form) {
    case LocalOriginForm::scheme_localhost:
      if (url.host != kLocalhost) return false;
      return url.scheme == asset_scheme;
    case LocalOriginForm::localhost_subdomain: {
      if (url.scheme != "http" && url.scheme != "https") return false;
      const std::string suffix = "." + std::string(kLocalhost);
      if (!url.host.ends_with(suffix)) return false;
      // For ovapp.localhost the ten characters of ".localhost" are cut and "ovapp" is left;
      // a.ovapp.localhost leaves "a.ovapp" and is not local.
      const std::string name = url.host.substr(0, url.host.size() - suffix.size());
      return name == asset_scheme;
    }
  }
  return false;
}

}  // namespace

LocalOrigins default_local_origins(LocalOriginForm form) {
  LocalOrigins origins;
  origins.form = form;
  origins.asset_scheme = std::string(kDefaultAssetScheme);
  return origins;
}

CallOrigin call_origin(const LocalOrigins& origins, std::string_view page_url) {
  CallOrigin origin;
  origin.url = std::string(page_url);
  auto parts = split_url(page_url);
  // The origin stays remote and without parts, so it matches no grant, local or remote.
  if (!parts) return origin;
  origin.local = is_local(origins, *parts);
  origin.parts = std::move(*parts);
  return origin;
}

// The origins are not part of the key, so one memo must serve one set of origins.
std::shared_ptr<const CallOrigin> OriginMemo::judge(const LocalOrigins& origins, std::string_view webview,
                                                   std::string_view page_url) {
  {
    std::lock_guard lock(mutex_);
    auto found = by_webview_.find(std::string(webview));
    if (found != by_webview_.end() && found->second->url == page_url) return found->second;
  }
  // Judged outside the lock; two first calls of one page may both judge it, alike.
  auto judged = std::make_shared<const CallOrigin>(call_origin(origins, page_url));
  std::lock_guard lock(mutex_);
  // Only a new label can trigger the clearing. Judgements already handed out survive it through
  // their shared pointers.
  if (by_webview_.size() >= kMostWebviews && !by_webview_.contains(std::string(webview))) by_webview_.clear();
  by_webview_[std::string(webview)] = judged;
  return judged;
}

}  // namespace access_control
