#pragma once
// The failure hooks of the main window's webview: the ends of its page process and of
// the engine's browser process become records, and the hooks' statuses are kept for the
// journal's status and export.
#include <memory>
#include <string_view>

#include "diagnostics/store.h"
#include "port/window.h"

namespace shell {

inline constexpr std::string_view kProcessFailedHook = "webview_process_failed";
inline constexpr std::string_view kBrowserExitedHook = "webview_browser_process_exited";
// The status of both hooks when their installation could not even be asked for.
inline constexpr std::string_view kHooksNotRequested = "failed_with_webview";

// On the UI thread, once, for the main window's webview: records `webview.ready`,
// installs both handlers (the browser-process one where the engine has that process),
// keeps their statuses and records `webview.hooks`.
void install_webview_failure_hooks(const std::shared_ptr<diagnostics::DiagnosticsStore>& store, port::WindowId webview);

}  // namespace shell
