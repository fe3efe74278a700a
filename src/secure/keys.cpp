/*
 * Checks the window label first, then the key, and refuses both cases with the same error, so the
 * answer doesn't show which check failed.
 */
#include "secure/keys.h"

#include <algorithm>
#include <string>

namespace secure {

std::string refused_error() { return std::string(kRefused); }

base::Result<void> check_keychain_access(std::string_view label, std::string_view key) {
  if (label != kAppWindowLabel) return base::fail(refused_error());
  if (std::find(kSecureKeys.begin(), kSecureKeys.end(), key) == kSecureKeys.end()) return base::fail(refused_error());
  return base::ok();
}

}  // namespace secure
