/*
 * Maps each kind of updater failure to a fixed text, which the cycle puts in its state and both
 * the cycle and the exit put in their records.
 */
#include "updater/errors.h"

namespace updater {

// Without a default case, compilers can warn when a new kind has no code.
std::string_view update_error_code(const framework::UpdaterError& error) {
  using Kind = framework::UpdaterErrorKind;
  switch (error.kind) {
    case Kind::empty_endpoints: return "empty_endpoints";
    case Kind::semver: return "semver";
    case Kind::serialization: return "serialization";
    case Kind::release_not_found: return "release_not_found";
    case Kind::unsupported_platform: return "unsupported_platform";
    case Kind::url_parse: return "url_parse";
    case Kind::target_not_found: return "target_not_found";
    case Kind::network: return "network";
    case Kind::extract: return "extract";
    case Kind::authentication_failed: return "authentication_failed";
    case Kind::invalid_format: return "invalid_format";
    case Kind::insecure_transport: return "insecure_transport";
    // Disk failures share the general code, so the code alone doesn't tell them apart.
    case Kind::io:
    case Kind::other: return "other";
  }
  return "other";
}

}  // namespace updater
