#include "main/webview_failure_hooks.h"

#include "diagnostics/writer.h"
#include "port/webview_hooks.h"

namespace shell {
namespace {

constexpr std::string_view kInstalled = "installed";
constexpr std::string_view kUnsupported = "unsupported";
constexpr std::string_view kFailed = "failed";
// A page process that keeps dying must not fill the launch file.
constexpr diagnostics::RateLimit kWebviewLimit{"webview", 50};

std::string_view failure_kind(port::WebviewFailureKind kind) {
  switch (kind) {
    case port::WebviewFailureKind::render_process_crashed: return "render_process_crashed";
    case port::WebviewFailureKind::render_process_out_of_memory: return "render_process_out_of_memory";
    case port::WebviewFailureKind::render_process_terminated: return "render_process_terminated";
    case port::WebviewFailureKind::browser_process_exited: return "browser_process_exited";
  }
  // Reached for a value no case names, so the record still carries a reason.
  return "other";
}

std::function<void(const port::WebviewFailure&)> recorder(std::shared_ptr<diagnostics::DiagnosticsStore> store,
                                                          std::string_view kind) {
  return [store = std::move(store), kind](const port::WebviewFailure& failure) {
    diagnostics::record_event(*store, kind, {{"reason", failure_kind(failure.kind)}}, /*critical=*/true,
                              kWebviewLimit);
  };
}

}  // namespace

void install_webview_failure_hooks(const std::shared_ptr<diagnostics::DiagnosticsStore>& store,
                                   port::WindowId webview) {
  if (!store) return;
  diagnostics::record_event(*store, "webview.ready", {}, /*critical=*/false);

  auto failed = port::set_process_failure_handler(webview, recorder(store, "webview.process_failed"));
  std::string_view failed_status = failed ? kInstalled : kFailed;
  auto exited = port::set_browser_exit_handler(webview, recorder(store, "webview.browser_process_exited"));
  std::string_view exited_status =
      exited ? kInstalled : (exited.error() == port::kNotSupported ? kUnsupported : kFailed);

  diagnostics::set_hook_status(*store, kProcessFailedHook, failed_status);
  diagnostics::set_hook_status(*store, kBrowserExitedHook, exited_status);
  diagnostics::record_event(*store, "webview.hooks",
                            base::Json{{"process_failed", failed_status}, {"browser_process_exited", exited_status}},
                            /*critical=*/false);
}

}  // namespace shell
