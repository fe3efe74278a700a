#pragma once
// Where a call comes from: the program's own pages (local) or any other page (remote).
// The forms of the local origin depend on the web engine: WebKitGTK serves a custom
// scheme as "<scheme>://localhost", WebView2 as "http://<scheme>.localhost" (or its https
// form). Both are kept as data; the port chooses one.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "access/url_parts.h"

namespace access_control {

enum class LocalOriginForm {
  scheme_localhost,      // "<scheme>://localhost"
  localhost_subdomain,   // "http://<scheme>.localhost" and "https://<scheme>.localhost"
};

struct LocalOrigins {
  LocalOriginForm form = LocalOriginForm::scheme_localhost;
  // The framework's own scheme, from which the embedded pages are served.
  std::string asset_scheme;
  // The URL from which the application's pages are served when that is not the local
  // origin itself (a development server); its scheme, host and port count as local.
  std::optional<std::string> app_url;
};

inline constexpr std::string_view kDefaultAssetScheme = "ovapp";

// The program's local origins in the given form: the default asset scheme alone.
LocalOrigins default_local_origins(LocalOriginForm form);

struct CallOrigin {
  bool local = false;
  std::string url;                 // the page's full URL as reported
  std::optional<UrlParts> parts;   // absent when the URL does not parse
};

// Local when the page URL has the scheme and host of the local origin, or the scheme,
// host and port of the application URL; remote otherwise (also for a URL that does not
// parse). A local origin's http(s) forms name no port: an explicit port there is another
// server on the loopback interface, not the program. The page store's pages ("ovpage")
// are remote in either form: they hold HTML the dashboard generated from data it does not
// control, so a call from one navigated to as a top page is refused like a remote page's.
CallOrigin call_origin(const LocalOrigins& origins, std::string_view page_url);

// The judgement of the page each webview shows, kept so that a page's calls don't parse its
// URL again: a webview's judgement stands while it reports the same URL and is made anew
// when the URL changes (a navigation). Safe to use from several threads.
class OriginMemo {
 public:
  std::shared_ptr<const CallOrigin> judge(const LocalOrigins& origins, std::string_view webview,
                                          std::string_view page_url);

 private:
  // Webviews are few; past this many labels (windows opened and closed over a long run) the
  // memo starts again rather than grow.
  static constexpr std::size_t kMostWebviews = 64;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const CallOrigin>> by_webview_;
};

}  // namespace access_control
