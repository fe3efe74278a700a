#pragma once
// The dashboard's two picker commands: the inventory of launchable apps and the launch
// of one, each one exchange with the helper. Launches of one app are kept at least a
// pause apart, counted from the end of the app's previous launch exchange.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "base/lockable.h"
#include "base/result.h"
#include "window_picker_helper/picker_exchange.h"
#include "zyt/options.h"

namespace window_picker {

inline constexpr std::string_view kBadAppId = "Select an installed app from the picker";
inline constexpr std::string_view kLaunchStateUnavailable = "App launch state is unavailable";
inline constexpr std::string_view kLaunchTooSoon =
    "A launch was just requested for this app. Wait a moment before trying again.";

// One app's latest launch: when its exchange ended, or that one is still running.
struct LaunchStamp {
  base::Instant at{};
  bool running = false;
};

// App id to its latest launch, for the whole process.
using RecentLaunches = base::Lockable<std::map<std::string, LaunchStamp>>;
RecentLaunches& recent_launches();

// "app_" and 64 lower-case hexadecimal digits.
bool is_app_id(std::string_view text);

// Where the commands find the helper and what they take from their surroundings.
struct PickerContext {
  base::Result<std::filesystem::path> resource_dir;
  zyt::Options runtime;
  PickerOptions picker;
};

// {"action":"inventory"}, without the foreground grant.
base::Result<base::OrderedJson> window_picker_inventory(const PickerContext& context);

// {"action":"launch","app_id":...} with the grant, after the app id and the pause are
// checked against `launches`.
base::Result<base::OrderedJson> window_picker_launch(const PickerContext& context, const std::string& app_id,
                                                     RecentLaunches& launches = recent_launches());

}  // namespace window_picker
