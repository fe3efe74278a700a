#pragma once
// The updater's dashboard commands, beside check_for_update (cycle.h).
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "framework/app.h"

namespace updater {

// The UpdateSnapshot; only the window "main" may ask.
base::Result<base::OrderedJson> update_status(const framework::App& app, std::string_view window_label);

// Claims the ready update for "tap" and restarts the application, so that the exit
// installs it; only the window "main" may ask, and only while an update is ready and no
// install is under way.
base::Result<void> update_apply_now(const framework::App& app, std::string_view window_label);

}  // namespace updater
