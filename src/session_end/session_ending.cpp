/*
 * Holds one atomic flag; the exchange sets it and reads the old value in one step, so just one of
 * several racing threads gets true.
 */
#include "session_end/session_ending.h"

#include <atomic>

namespace session_end {
namespace {

std::atomic<bool> flag{false};

}  // namespace

bool session_ending() { return flag.load(); }

bool raise_session_ending() { return !flag.exchange(true); }

void lower_session_ending_for_tests() { flag.store(false); }

}  // namespace session_end
