/*
 * Finds links of the program's own schemes in command lines and keeps the latest ones for the
 * application. Setup reads the schemes, registers them with the desktop and stores the links of
 * this launch without sending an event. Argument lists handed over later go through
 * handle_cli_arguments, which matches them against the same stored schemes, replaces the links and
 * tells the pages.
 */
#include "framework/deep_link.h"

#include "base/text.h"
#include "framework/events.h"
#include "framework/state.h"
#include "port/link_scheme.h"
#include "port/program.h"

namespace framework {
namespace {

// Configuration of an unexpected shape gives an empty list, not a failure, and entries that are
// empty or not texts are skipped.
std::vector<std::string> configured_schemes(const base::Json& config) {
  std::vector<std::string> schemes;
  if (!config.is_object()) return schemes;
  auto desktop = config.find("desktop");
  if (desktop == config.end() || !desktop->is_object()) return schemes;
  auto list = desktop->find("schemes");
  if (list == desktop->end() || !list->is_array()) return schemes;
  for (const auto& scheme : *list) {
    if (scheme.is_string() && !scheme.get<std::string>().empty()) schemes.push_back(base::ascii_lower(scheme.get<std::string>()));
  }
  return schemes;
}

}  // namespace

std::vector<std::string> links_in_arguments(const std::vector<std::string>& schemes,
                                            const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  // Index 0 is skipped because it holds the program itself by convention. The colon is part of the
  // match, so with scheme "app" the argument "APP:x" counts and "apple:x" does not. The break
  // keeps an argument from being listed twice when several schemes match.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    for (const auto& scheme : schemes) {
      if (base::starts_with_ascii_ci(arguments[i], scheme + ":")) {
        links.push_back(arguments[i]);
        break;
      }
    }
  }
  return links;
}

Plugin deep_link_plugin() {
  Plugin plugin;
  plugin.name = kDeepLinkPlugin;
  plugin.setup = [](App& app) -> base::Result<void> {
    auto state = std::make_shared<DeepLinkState>();
    state->schemes = configured_schemes(plugin_config(app, kDeepLinkPlugin));
    // Registration is a convenience of the desktop: a launch without it still works, so
    // a failure here does not stop the program.
    if (auto executable = port::executable_path()) {
      port::LinkSchemeTarget target{app_info(app).identifier, app_info(app).name, *executable};
      for (const auto& scheme : state->schemes) (void)port::register_link_scheme(scheme, target);
    }
    *state->current.lock() = links_in_arguments(state->schemes, launch_arguments(app));
    // Registered only after the links are stored, so whoever finds the state also finds this
    // launch's links.
    register_state<DeepLinkState>(app, state);
    return base::ok();
  };
  return plugin;
}

void handle_cli_arguments(const App& app, const std::vector<std::string>& arguments) {
  auto state = framework::state<DeepLinkState>(app);
  if (!state) return;
  auto links = links_in_arguments(state->schemes, arguments);
  // A launch without links leaves the earlier ones in place and sends nothing.
  if (links.empty()) return;
  *state->current.lock() = links;
  (void)emit(app, kDeepLinkEvent, base::Json(links));
}

}  // namespace framework
