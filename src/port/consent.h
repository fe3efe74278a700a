#pragma once
// The desktop's user-presence check (a biometric or PIN prompt that confirms the user).
// Answers are the verifier's own numbers, which the caller maps.
//
// Threads: any thread but the UI thread; both calls block until the verifier answers,
// for as long as the user takes.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "port/window.h"

namespace port {

// The verifier's availability value (0 available, 1 no device, 2 not set up for this
// user, 3 disabled by policy, 4 device busy); fails when it could not be asked.
base::Result<std::int32_t> check_consent_availability();

struct ConsentVerification {
  enum class Outcome {
    answered,        // `result` holds the verifier's result value
    no_verifier,     // the prompt's factory could not be had
    request_failed,  // the request, or the wait for it, failed
  };
  Outcome outcome = Outcome::no_verifier;
  // 0 verified, 1 no device, 2 not set up, 3 disabled by policy, 4 busy, 5 retries
  // exhausted, 6 canceled.
  std::int32_t result = 0;
};

// Shows the prompt with `message`, owned by `window`, and waits for its end.
ConsentVerification request_consent_verification(WindowId window, const std::string& message);

}  // namespace port
