#pragma once
// Custom URI schemes served by the program, and the local origins of its pages.
//
// Threads: scheme handlers are called on a blocking-pool thread, never the UI thread; the
// responder may be called once, from any thread. The origin functions are pure.
#include <functional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "port/uri_scheme.h"

namespace framework {

// The scheme of the application's own pages (the embedded dashboard).
inline constexpr const char* kAssetScheme = "ovapp";

struct SchemeContext {
  App app;
  std::string webview_label;  // the asking webview; empty when unknown
};

using UriSchemeHandler =
    std::function<void(SchemeContext&, port::SchemeRequest, port::SchemeResponder)>;

// The origin at which pages of `scheme` are served, without a closing "/":
// "ovapp://localhost" or "http://ovapp.localhost" (https when `https`).
std::string scheme_origin(port::LocalOriginStyle style, std::string_view scheme, bool https = false);

// The URL of an asset path ("index.html", "/a/b.js") of the application's own pages.
std::string asset_url(port::LocalOriginStyle style, std::string_view path);

// True when `url` is a page of one of the application's registered schemes (the asset
// scheme included) in the port's origin form: same scheme and host, no port.
bool is_local_page(const App& app, std::string_view url);

}  // namespace framework
