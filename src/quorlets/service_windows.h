#pragma once
// The two service windows, `quorlets-connect` and `quorlets-engine`: opening, reusing,
// reloading and closing them, messages from the dashboard to the engine page and from
// the pages to the dashboard (the plugin `quorlets-engine`'s `post`), and their rules for
// where a page may go: pages of the service load in the window, other web pages open in
// the user's browser, anything else is refused, and a page never opens a window.
//
// Threads: the commands may be called from any thread but the UI thread's own tasks; they
// do their window work on the UI thread and wait for it. The plugin handler runs where
// the framework delivers calls.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "framework/app.h"
#include "framework/invoke.h"
#include "framework/windows.h"
#include "quorlets/service_site.h"

namespace quorlets {

inline constexpr const char* kConnectLabel = "quorlets-connect";
inline constexpr const char* kEngineLabel = "quorlets-engine";
inline constexpr const char* kDashboardLabel = "main";
inline constexpr const char* kPluginName = "quorlets-engine";

// Events to the dashboard: a page's post from the connect window, one from the engine
// window (both {"message": text}), and the connect window gone (null).
inline constexpr const char* kPageEvent = "quorlets://page";
inline constexpr const char* kEngineEvent = "quorlets://engine";
inline constexpr const char* kConnectClosedEvent = "quorlets://connect-closed";

inline constexpr const char* kConnectTitle = "Connect to Quorlets";
inline constexpr const char* kEngineTitle = "Quorlets engine";
inline constexpr const char* kEngineNotOpen = "The Quorlets engine window is not open.";
inline constexpr const char* kNotServicePage = "The Quorlets engine window is not showing the service's page.";
inline constexpr const char* kDashboardNotOpen = "The Orvantide window is not open.";
inline constexpr const char* kWindowsUnavailable = "The service windows are not available.";

// The state object of the service windows: where the service is, and the steer waiting
// for the connect page.
struct ServiceWindows {
  ServiceSite site;
  std::mutex mutex;
  std::optional<std::string> pending_steer;
};

struct ConnectRequest {
  std::string url;
  std::string title;
  std::optional<std::string> steer;
};

// Opens the connect window on `url` with `title`, or, when it is open, loads `url` in it,
// retitles it and brings it forward. The steer, when given, reaches the page once it has
// loaded. Fails on a url off the service's web host or a text out of bounds.
base::Result<void> open_connect(const framework::App& app, const ConnectRequest& request);
// Closes the connect window when there is one.
base::Result<void> close_connect(const framework::App& app);
// Opens the engine window on the engine page, hidden; when it is open, loads the page
// again if `reload`, else leaves it as it is.
base::Result<void> start_engine(const framework::App& app, bool reload);
// Closes the engine window when there is one.
base::Result<void> stop_engine(const framework::App& app);
// Hands `message` to the engine page's onMessage handlers; fails when the window is not
// open, shows no page of the service, or the text is out of bounds. Not for the UI thread.
base::Result<void> send_to_engine(const framework::App& app, const std::string& message);

// The plugin's command handler: `post` {message} from a service page becomes
// quorlets://page (connect window) or quorlets://engine (engine window) to the dashboard.
bool handle_plugin_call(framework::Invoke& call);

// The window-event side: the connect window's end tells the dashboard; the dashboard's
// end closes both service windows, so the program ends with it.
void window_destroyed(const framework::App& app, const std::string& label);

}  // namespace quorlets
