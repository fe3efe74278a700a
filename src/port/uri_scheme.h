#pragma once
// Custom URI schemes served by the program itself (the embedded dashboard, in-memory
// pages), with answers that may come later and from another thread.
//
// Threads: register_uri_scheme is called on the UI thread before the first window is
// created. A SchemeHandler is called on the UI thread; the SchemeResponder it receives
// may be called once, from any thread (the port finishes the answer on the UI thread).
// local_origin_style may be called from any thread.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "port/window.h"

namespace port {

using Header = std::pair<std::string, std::string>;

struct SchemeRequest {
  std::string method;  // "GET", "POST" ...
  std::string uri;     // the full request URI as the engine gives it
  std::vector<Header> headers;
  std::string body;
  WindowId window = 0;  // the window whose page asked; 0 when unknown
};

struct SchemeResponse {
  int status = 200;
  std::vector<Header> headers;  // sent in this order
  std::string body;
};

// Answers a request once; an unanswered responder that is dropped answers 500.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// Serves every request for `scheme` with `handler` in every window.
base::Result<void> register_uri_scheme(const std::string& scheme, SchemeHandler handler);

// How this web engine addresses a custom scheme's pages: as "<scheme>://localhost/..."
// (WebKitGTK) or as "http://<scheme>.localhost/..." (engines that route custom schemes
// through a local host name, as WebView2 does).
enum class LocalOriginStyle { scheme_localhost, http_subdomain };
LocalOriginStyle local_origin_style();

}  // namespace port
