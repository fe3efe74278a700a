#pragma once
// What the shell takes from its surroundings beyond the application: how it reaches the
// local runtime (port, timings, environment, where its records and console lines go).
// The product runs with the defaults; tests register their own before the build.
#include <memory>

#include "framework/app.h"
#include "window_picker_helper/picker_exchange.h"
#include "zyt/options.h"

namespace shell {

struct ShellOptions {
  zyt::Options runtime;
  window_picker::PickerOptions picker;
};

// The options registered with the application, else the product's defaults.
std::shared_ptr<const ShellOptions> shell_options(const framework::App& app);

}  // namespace shell
