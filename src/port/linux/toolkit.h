#pragma once
// What the desktop port's files share of the GTK and WebKit runtime: toolkit start, the
// one web context of the process, and the UI-thread rule.
//
// Threads: toolkit_ready and web_context are called on the UI thread only.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace port::linux_port {

inline constexpr const char* kNoDisplayText = "unable to open the display";

// Starts GTK on the calling thread once; false when no display can be opened.
bool toolkit_ready();

// The web context every webview of the process shares (its URI schemes with it). Made
// on first use; WebKit's process sandbox is turned off only when running as root.
WebKitWebContext* web_context();

// The context a webview with its own data folder or proxy uses: one per data folder, made
// on first use, serving the program's URI schemes as the shared one does. Fails when the
// folder is not an absolute path, when a window that shares the folder asked for another
// proxy, and for a proxy without a data folder of its own (the shared context's proxy
// would apply to every window). An incognito webview keeps nothing, so it takes the
// shared context and its proxy goes on its own ephemeral store (webview_proxy).
base::Result<WebKitWebContext*> web_context_for(const std::optional<std::string>& data_directory,
                                                const std::optional<std::string>& proxy_url);
// Routes the requests of one incognito webview through `proxy_url`.
base::Result<void> webview_proxy(WebKitWebView* view, const std::string& proxy_url);
// Every context made so far, the shared one first.
std::vector<WebKitWebContext*> web_contexts();
// Serves every URI scheme registered so far in `context` (uri_schemes.cpp).
void serve_schemes_in(WebKitWebContext* context);

// Fails with a fixed text unless called on the running loop's thread.
base::Result<void> require_ui_thread(const char* operation);

// Converts to valid UTF-8 for GLib and WebKit calls that require it.
std::string valid_utf8(const std::string& text);
// The same in place: a text that is valid already is only read.
void make_valid_utf8(std::string& text);

}  // namespace port::linux_port
