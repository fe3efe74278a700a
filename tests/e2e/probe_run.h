#pragma once
// What the framework probes share: building the probe's application and running it, with
// the lines the tests read ("FAILED build: …", "probe done <code>").
#include <cstdio>
#include <functional>
#include <utility>

#include "framework/builder.h"

namespace probe_run {

// Builds the application, calls `before_run` (the probe's deadline), runs it to its end
// and returns its exit code (1 when it does not build).
inline int build_and_run(framework::Builder builder, framework::BuildContext context,
                         const std::function<void()>& before_run) {
  framework::Built built = framework::build(std::move(builder), std::move(context));
  if (!built.app) {
    std::printf("FAILED build: %s\n", built.error ? built.error->text.c_str() : "ended during the build");
    return 1;
  }
  before_run();
  int code = framework::run(*built.app, [](framework::App&, framework::RunEvent&) {});
  std::printf("probe done %d\n", code);
  std::fflush(stdout);
  return code;
}

}  // namespace probe_run
