#include "window_picker_helper/picker_commands.h"

#include <optional>

namespace window_picker {
namespace {

base::Result<base::OrderedJson> exchange(const PickerContext& context, const base::OrderedJson& request,
                                         bool launch) {
  if (!context.resource_dir) return base::fail(context.resource_dir.error());
  return run_picker_helper(*context.resource_dir, request, launch, context.runtime, context.picker);
}

}  // namespace

RecentLaunches& recent_launches() {
  static RecentLaunches* launches = new RecentLaunches;
  return *launches;
}

bool is_app_id(std::string_view text) {
  constexpr std::string_view kPrefix = "app_";
  if (text.size() != kPrefix.size() + 64 || text.substr(0, kPrefix.size()) != kPrefix) return false;
  for (char c : text.substr(kPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

base::Result<base::OrderedJson> window_picker_inventory(const PickerContext& context) {
  base::OrderedJson request = base::OrderedJson::object();
  request["action"] = "inventory";
  return exchange(context, request, false);
}

base::Result<base::OrderedJson> window_picker_launch(const PickerContext& context, const std::string& app_id,
                                                     RecentLaunches& launches) {
  if (!is_app_id(app_id)) return base::fail(std::string(kBadAppId));
  const base::Clock& clock = context.picker.clock;
  {
    // The map is held only for the check and the stamp, never through an exchange, so
    // that a slow helper for one app holds up no launch of another. A launch still
    // running counts as just requested.
    auto recent = launches.lock();
    if (recent.poisoned()) return base::fail(std::string(kLaunchStateUnavailable));
    base::Instant now = clock.monotonic();
    for (auto it = recent->begin(); it != recent->end();) {
      bool stale = !it->second.running && now - it->second.at >= context.picker.launch_pause;
      it = stale ? recent->erase(it) : std::next(it);
    }
    if (recent->count(app_id)) return base::fail(std::string(kLaunchTooSoon));
    (*recent)[app_id] = LaunchStamp{now, true};
  }
  base::OrderedJson request = base::OrderedJson::object();
  request["action"] = "launch";
  request["app_id"] = app_id;
  std::optional<base::Result<base::OrderedJson>> ended;
  try {
    ended = exchange(context, request, true);
  } catch (...) {
    // A launch that ends abnormally leaves the launch state unusable, as a holder that
    // died inside its lock would.
    launches.poison();
    throw;
  }
  base::Result<base::OrderedJson> outcome = std::move(*ended);
  {
    auto recent = launches.lock();
    // A failed exchange counts as a launch all the same.
    if (!recent.poisoned()) (*recent)[app_id] = LaunchStamp{clock.monotonic(), false};
  }
  return outcome;
}

}  // namespace window_picker
