#pragma once
// The dashboard's runtime commands. The dispatcher decodes the arguments, looks up the
// states and runs zyt_ensure and zyt_pair_begin on the blocking pool; these functions do
// the work and answer a JSON value or a failure text.
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "zyt/options.h"
#include "zyt/state.h"

namespace zyt {

inline constexpr std::string_view kPairRoute = "/api/orvantide/pair/begin";

// Adopts or starts the runtime now: "Spawned" or "Adopted".
base::Result<std::string> zyt_ensure(Zyt& zyt, const Paths& paths, const Options& options = {});

// Asks the runtime to begin pairing, for `api_url` when it holds more than white space;
// answers the runtime's JSON answer unchanged, as its text.
base::Result<base::JsonText> zyt_pair_begin(const std::optional<std::string>& api_url, const Options& options = {});

// {"running": <probe>, "origin": "Spawned" | "Adopted" | null, "url": <base URL>}.
base::OrderedJson zyt_status(Zyt& zyt, const Options& options = {});

// The runtime's base URL.
std::string zyt_url(const Options& options = {});

// A safe restart: "Spawned" or "Adopted".
base::Result<std::string> zyt_restart(Zyt& zyt, const Options& options = {});

// The runtime token, for the dashboard, which sends it to the runtime's port itself: only
// while the listener there is the current user's.
base::Result<std::string> zyt_local_token(const Options& options = {});

}  // namespace zyt
