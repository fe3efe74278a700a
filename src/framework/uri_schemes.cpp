/*
 * Builds the origins under which the program's own pages are served, recognises such pages by URL,
 * and connects scheme handlers to the port layer. register_schemes sets the origin style and fills
 * the list of scheme names that is_local_page compares against, so it has to run before URLs are
 * built or tested. A request passes from the native callback to the blocking pool and there to the
 * handler.
 */
#include "framework/uri_schemes.h"

#include "base/text.h"
#include "framework/core.h"

namespace framework {

std::string scheme_origin(port::LocalOriginStyle style, std::string_view scheme, bool https) {
  if (style == port::LocalOriginStyle::scheme_localhost) return std::string(scheme) + "://localhost";
  return std::string(https ? "https://" : "http://") + std::string(scheme) + ".localhost";
}

std::string asset_url(port::LocalOriginStyle style, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return scheme_origin(style, kAssetScheme) + "/" + std::string(path);
}

bool is_local_page(const App& app, std::string_view url) {
  auto separator = url.find("://");
  if (separator == std::string_view::npos) return false;
  std::string scheme = base::ascii_lower(url.substr(0, separator));
  std::string_view rest = url.substr(separator + 3);
  std::string host = base::ascii_lower(rest.substr(0, rest.find_first_of("/?#")));
  std::vector<std::string> schemes;
  {
    std::lock_guard<std::mutex> lock(app.core->mutex);
    // Copied under the mutex so that the comparison can run without holding it.
    schemes = app.core->schemes;
  }
  for (const std::string& own : schemes) {
    for (bool https : {false, true}) {
      std::string origin = scheme_origin(app.core->origin_style, own, https);
      if (origin == scheme + "://" + host) return true;
    }
  }
  return false;
}

base::Result<void> register_schemes(const std::shared_ptr<AppCore>& core) {
  core->origin_style = port::local_origin_style();
  std::vector<std::pair<std::string, UriSchemeHandler>> all;
  if (core->context.asset_handler) all.emplace_back(kAssetScheme, core->context.asset_handler);
  for (auto& plugin : core->parts.plugins) {
    for (auto& scheme : plugin.uri_schemes) all.push_back(scheme);
  }
  // The callbacks hold the core weakly; a strong pointer would let a registered scheme keep the
  // application alive.
  std::weak_ptr<AppCore> weak = core;
  for (auto& [name, handler] : all) {
    // Serving may decode or read: it runs on the blocking pool, never the UI thread.
    port::SchemeHandler native = [weak, handler = handler](port::SchemeRequest request, port::SchemeResponder respond) {
      auto core = weak.lock();
      if (!core) return;
      // Resolved before queuing, so the handler gets the label the window had when it asked, or an
      // empty one if no entry matches.
      std::string label = label_of(*core, request.window);
      auto queued = core->blocking_pool.post([weak, handler, label, request = std::move(request), respond]() mutable {
        auto core = weak.lock();
        if (!core) return;
        SchemeContext context{app_of(core), label};
        handler(context, std::move(request), std::move(respond));
      });
      (void)queued;  // a dropped responder answers the page with 500
    };
    if (auto registered = port::register_uri_scheme(name, std::move(native)); !registered) {
      return base::fail(name + ": " + registered.error());
    }
    std::lock_guard<std::mutex> lock(core->mutex);
    // Listed only after the port accepted it. A refusal ends the loop, with the earlier schemes
    // still registered and listed.
    core->schemes.push_back(name);
  }
  return base::ok();
}

}  // namespace framework
