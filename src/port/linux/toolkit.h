#pragma once
// What the desktop port's files share of the GTK and WebKit runtime: toolkit start, the
// one web context of the process, and the UI-thread rule.
//
// Threads: toolkit_ready and web_context are called on the UI thread only.
#include <webkit2/webkit2.h>

#include <string>

#include "base/result.h"

namespace port::linux_port {

inline constexpr const char* kNoDisplayText = "unable to open the display";

// Starts GTK on the calling thread once; false when no display can be opened.
bool toolkit_ready();

// The web context every webview of the process shares (its URI schemes with it). Made
// on first use; WebKit's process sandbox is turned off only when running as root.
WebKitWebContext* web_context();

// Fails with a fixed text unless called on the running loop's thread.
base::Result<void> require_ui_thread(const char* operation);

// Converts to valid UTF-8 for GLib and WebKit calls that require it.
std::string valid_utf8(const std::string& text);
// The same in place: a text that is valid already is only read.
void make_valid_utf8(std::string& text);

}  // namespace port::linux_port
