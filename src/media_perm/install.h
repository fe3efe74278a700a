#pragma once
// The webview-ready hook of the plugin `orvantide-media`: the main window's webview gets
// a handler that decides its pages' microphone, camera and display-capture requests by
// origin and records each decision; other windows keep the engine's defaults.
//
// Threads: UI thread (the framework calls webview-ready hooks there).
#include <vector>

#include "framework/windows.h"
#include "media_perm/decision.h"
#include "port/webview_hooks.h"

namespace media_perm {

// Attaches the handler to the webview of the window "main" (on a later turn of the loop);
// records `media.permission` {hook} when it can't be attached.
void install_media_permissions(framework::Window& webview);

// What the handler answers for one request, `media.permission` {media_kind, decision} recorded
// for the kinds decided here; other kinds are left to the engine and not recorded.
port::PermissionDecision answer_media_request(const port::PermissionRequest& request,
                                              const std::vector<MediaOrigin>& allowed);

}  // namespace media_perm
