// The user-presence check on this desktop: there is no desktop-wide verifier to ask, so
// availability can't be learned and the caller answers that the check is not available.
#include "port/consent.h"

namespace port {

base::Result<std::int32_t> check_consent_availability() {
  return base::fail("this desktop has no user-presence verifier");
}

ConsentVerification request_consent_verification(WindowId, const std::string&) {
  return {ConsentVerification::Outcome::no_verifier, 0};
}

}  // namespace port
