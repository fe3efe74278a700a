/*
 * Looks up the registered ShellOptions, falling back to one default object that is built once and
 * shared.
 */
#include "main/shell_options.h"

#include "framework/state.h"

namespace shell {

std::shared_ptr<const ShellOptions> shell_options(const framework::App& app) {
  if (auto registered = framework::state<ShellOptions>(app)) return registered;
  static const auto defaults = std::make_shared<const ShellOptions>();
  return defaults;
}

}  // namespace shell
