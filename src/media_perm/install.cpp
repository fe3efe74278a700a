#include "media_perm/install.h"

#include "diagnostics/writer.h"
#include "media_perm/decision.h"

namespace media_perm {
namespace {

constexpr const char* kMainWindow = "main";
constexpr const char* kRecord = "media.permission";

void record_hook_failure(const char* hook) { diagnostics::record(kRecord, {{"hook", hook}}); }

}  // namespace

port::PermissionDecision answer_media_request(const port::PermissionRequest& request,
                                              const std::vector<MediaOrigin>& allowed) {
  const std::string_view kind = media_kind_name(request.kind);
  if (kind.empty()) return port::PermissionDecision::platform_default;
  const port::PermissionDecision decision = decide_media_request(request.origin_url, allowed);
  const char* decided = decision == port::PermissionDecision::allow ? "allow" : "deny";
  // Under its own key: a field named `kind` would be overwritten by the record's envelope.
  diagnostics::record(kRecord, {{"media_kind", kind}, {"decision", decided}});
  return decision;
}

void install_media_permissions(framework::Window& webview) {
  if (webview.label != kMainWindow) return;
  auto sent = framework::with_native_webview(webview, [](port::WindowId native) {
    const std::vector<MediaOrigin> allowed = allowed_media_origins(port::local_origin_style());
    // The handler keeps its own copy of the list, since requests arrive after this callback and
    // its local vector are gone.
    auto attached = port::set_permission_handler(
        native, [allowed](const port::PermissionRequest& request) { return answer_media_request(request, allowed); });
    if (!attached) record_hook_failure("failed_add_handler");
  });
  // Tells a webview that could not be reached from one that refused the handler, recorded above.
  if (!sent) record_hook_failure("failed_with_webview");
}

}  // namespace media_perm
