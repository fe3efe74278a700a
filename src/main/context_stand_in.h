#pragma once
// The application's configuration as start-up hands it to the framework, made from the
// program's own constants until the compiled-in configuration takes its place.
#include "framework/builder.h"

namespace shell {

inline constexpr const char* kStandInAppIdentifier = "com.orvantide.orvantide.desktop";

// The main window 1440 by 900 (at least 900 by 600) on "index.html", the link scheme
// "orvantide", the updater's install mode "passive", the access policy's gate, and no
// pages to serve.
framework::BuildContext stand_in_context();

}  // namespace shell
