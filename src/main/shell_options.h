#pragma once
// What the shell takes from its surroundings beyond the application: how it reaches the
// local runtime (port, timings, environment, where its records and console lines go).
// The product runs with the defaults; tests register their own before the build.
#include <functional>
#include <memory>

#include "framework/app.h"
#include "port/event_loop.h"
#include "zyt/options.h"

namespace shell {

struct ShellOptions {
  zyt::Options runtime;
  // Ends the process once the desktop session's end has been recorded and the shut-down
  // has run; tests keep their process.
  std::function<void(int)> end_process = port::end_process;
};

// The options registered with the application, else the product's defaults.
std::shared_ptr<const ShellOptions> shell_options(const framework::App& app);

}  // namespace shell
