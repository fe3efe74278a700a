#pragma once
// The short codes of updater failures, as records carry them.
#include <string_view>

#include "framework/updater.h"

namespace updater {

// One of "empty_endpoints", "semver", "serialization", "release_not_found",
// "unsupported_platform", "url_parse", "target_not_found", "network", "extract",
// "authentication_failed", "invalid_format", "insecure_transport", or "other".
std::string_view update_error_code(const framework::UpdaterError& error);

}  // namespace updater
