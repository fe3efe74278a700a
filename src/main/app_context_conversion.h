#pragma once
// The compiled-in configuration as the framework takes it: the framework never reads the
// configuration's own types, so start-up converts the one into the other.
#include "config/app_context.h"
#include "config/window_spec.h"
#include "framework/builder.h"

namespace shell {

// The framework's options for a configured window: every setting the window layer acts on.
framework::WindowOptions window_options(const config::WindowSpec& spec);

// The build context: identity, windows, default icon, the asset scheme's handler
// (serve_asset over the embedded table), each plugin's configuration and the access gate
// (its remote grant on the service's web host). The launch's arguments and environment are
// start-up's to add.
framework::BuildContext to_build_context(const config::AppContext& context);

}  // namespace shell
