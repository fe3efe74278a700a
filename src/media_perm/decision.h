#pragma once
// Which pages may use the microphone, the camera and display capture: only the origins
// at which the framework serves the dashboard to the main window, matched exactly by
// scheme and host. Every other page is denied, without a prompt.
#include <string>
#include <string_view>
#include <vector>

#include "port/uri_scheme.h"
#include "port/webview_hooks.h"

namespace media_perm {

struct MediaOrigin {
  std::string scheme;  // lower case
  std::string host;    // lower case; no port
};

// The dashboard's origins in this engine's form: "ovapp://localhost" where the engine
// serves the custom scheme itself, "http(s)://ovapp.localhost" where it routes the scheme
// through that host name. The other form is not the program on that engine.
std::vector<MediaOrigin> allowed_media_origins(port::LocalOriginStyle style);

// Allow when the URL's scheme and host (the text up to the first "/", "?" or "#" after
// "://", port and user part kept, ASCII letters lowered) are one of `allowed`; deny
// otherwise, also for a URL without "://".
port::PermissionDecision decide_media_request(std::string_view url, const std::vector<MediaOrigin>& allowed);

// The recorded name of a kind decided here ("microphone", "camera", "display_capture");
// empty for the kinds left to the engine.
std::string_view media_kind_name(port::PermissionKind kind);

}  // namespace media_perm
