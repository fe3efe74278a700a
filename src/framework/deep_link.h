#pragma once
// The link-scheme plugin "deep-link". Its configuration {"desktop": {"schemes": [...]}}
// names the schemes the program owns; at setup it registers the program as the user's
// handler of each (a failure is not fatal) and registers DeepLinkState with the links of
// this launch's command line.
//
// Threads: handle_cli_arguments may be called from any thread.
#include <string>
#include <vector>

#include "base/lockable.h"
#include "framework/app.h"
#include "framework/plugin.h"

namespace framework {

inline constexpr const char* kDeepLinkPlugin = "deep-link";
// Sent to every window with the new links (a list of texts).
inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

struct DeepLinkState {
  std::vector<std::string> schemes;                 // as configured, lower case
  base::Lockable<std::vector<std::string>> current;  // the last links received
};

Plugin deep_link_plugin();

// The arguments that are links of a configured scheme ("<scheme>:..."), in order.
std::vector<std::string> links_in_arguments(const std::vector<std::string>& schemes,
                                            const std::vector<std::string>& arguments);

// Takes a launch's arguments: when some are links of the configured schemes, they become
// the current links and kDeepLinkEvent is sent. Nothing when DeepLinkState is missing.
void handle_cli_arguments(const App& app, const std::vector<std::string>& arguments);

}  // namespace framework
