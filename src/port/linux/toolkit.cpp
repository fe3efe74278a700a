/*
 * Starts GTK, makes and hands out WebKit web contexts, and holds helpers for proxies, the
 * UI-thread check and text encoding. A webview without a data folder gets the shared context; one
 * with a folder gets the context kept under that folder's normalized path, made on the first
 * request. URI schemes reach a folder context when it is made, and later ones through the list
 * web_contexts returns. The context map has no lock, so its users must stay on the UI thread.
 */
#include "port/linux/toolkit.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "base/text.h"
#include "port/event_loop.h"

namespace port::linux_port {

bool toolkit_ready() {
  // The first call decides: a failed start is remembered too, and GTK is not tried again.
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

namespace {

// The contexts of windows with their own data folder, by folder, with the proxy they
// were made with. UI thread only; kept for the process, as the shared one is.
struct FolderContext {
  WebKitWebContext* context = nullptr;
  // Empty when the folder was opened without a proxy, which counts as a setting of its own when a
  // later window is compared.
  std::optional<std::string> proxy_url;
};

std::map<std::string, FolderContext>& folder_contexts() {
  static auto* contexts = new std::map<std::string, FolderContext>;
  return *contexts;
}

void prepare_context(WebKitWebContext* context) {
  // The sandbox's user namespaces are not available to root in every container; a
  // user's session keeps it.
  if (geteuid() == 0) webkit_web_context_set_sandbox_enabled(context, FALSE);
}

base::Result<WebKitNetworkProxySettings*> proxy_settings(const std::string& proxy_url) {
  // An address such as localhost:3128 parses with localhost as the scheme and no host, so it is
  // refused; it needs a scheme in front.
  GUri* parsed = g_uri_parse(proxy_url.c_str(), G_URI_FLAGS_NONE, nullptr);
  bool usable = parsed && g_uri_get_host(parsed) && *g_uri_get_host(parsed);
  // The host text belongs to the parsed URL, so it is checked before this release.
  if (parsed) g_uri_unref(parsed);
  if (!usable) return base::fail("the proxy address is not a URL with a host: " + valid_utf8(proxy_url));
  return webkit_network_proxy_settings_new(proxy_url.c_str(), nullptr);
}

base::Result<void> apply_proxy(WebKitWebsiteDataManager* manager, const std::string& proxy_url) {
  auto settings = proxy_settings(proxy_url);
  if (!settings) return base::fail(settings.error());
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, *settings);
  webkit_network_proxy_settings_free(*settings);
  return base::ok();
}

}  // namespace

WebKitWebContext* web_context() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* made = webkit_web_context_get_default();
    prepare_context(made);
    return made;
  }();
  return context;
}

std::vector<WebKitWebContext*> web_contexts() {
  // This makes the shared context if need be, so a scheme registered before the first window still
  // reaches it.
  std::vector<WebKitWebContext*> all{web_context()};
  for (auto& [folder, entry] : folder_contexts()) all.push_back(entry.context);
  return all;
}

base::Result<WebKitWebContext*> web_context_for(const std::optional<std::string>& data_directory,
                                                const std::optional<std::string>& proxy_url) {
  if (!data_directory) {
    if (proxy_url) return base::fail("a window's proxy needs a data folder of its own or an incognito window");
    return web_context();
  }
  std::filesystem::path folder(*data_directory);
  if (!folder.is_absolute()) return base::fail("the data folder is not an absolute path: " + valid_utf8(*data_directory));
  // Normalizing works on the text alone: /data/x/../a and /data/a share the key /data/a.
  std::string key = folder.lexically_normal().string();
  auto found = folder_contexts().find(key);
  if (found != folder_contexts().end()) {
    // The proxy belongs to the data manager, which the folder's windows share. The comparison is
    // of exact text, and a proxy against none is a mismatch too.
    if (found->second.proxy_url != proxy_url) {
      return base::fail("windows that share the data folder " + valid_utf8(key) + " must share its proxy");
    }
    return found->second.context;
  }
  // An existing folder passes and keeps its mode; 0700 applies to the folders made here.
  if (g_mkdir_with_parents(key.c_str(), 0700) != 0) {
    return base::fail("the data folder can't be made: " + valid_utf8(key));
  }
  std::string cache = (std::filesystem::path(key) / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", key.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The proxy is set before a context exists, so no request can leave without it.
  if (proxy_url) {
    if (auto proxied = apply_proxy(manager, *proxy_url); !proxied) {
      g_object_unref(manager);
      return base::fail(proxied.error());
    }
  }
  // Cookies live in the folder too, as the rest of the site data does.
  std::string cookies = (std::filesystem::path(key) / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The sandbox setting must come before the context starts its first web process.
  prepare_context(context);
  serve_schemes_in(context);
  // Stored only once complete: a failure above leaves no entry, and the next call for the folder
  // starts afresh.
  folder_contexts()[key] = FolderContext{context, proxy_url};
  return context;
}

base::Result<void> webview_proxy(WebKitWebView* view, const std::string& proxy_url) {
  return apply_proxy(webkit_web_view_get_website_data_manager(view), proxy_url);
}

base::Result<void> require_ui_thread(const char* operation) {
  if (on_ui_thread()) return base::ok();
  return base::fail(std::string(operation) + " must be called on the UI thread");
}

std::string valid_utf8(const std::string& text) {
  std::string checked = text;
  make_valid_utf8(checked);
  return checked;
}

void make_valid_utf8(std::string& text) {
  if (base::is_ascii_without_nul(text) || g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return;
  }
  // GLib's strings end at a NUL, so those go the way of invalid bytes.
  std::string lossy = base::utf8_lossy(text);
  std::string out;
  // A lower bound only, as each NUL grows to three bytes: "a", NUL, "b" goes from 3 bytes to 5.
  out.reserve(lossy.size());
  for (char c : lossy) {
    if (c == '\0') out += "\xEF\xBF\xBD";
    else out += c;
  }
  text = std::move(out);
}

}  // namespace port::linux_port
