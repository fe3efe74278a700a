#include "session_end/windows_message.h"

namespace session_end {

std::optional<port::SessionEndReason> session_end_from_message(std::uint32_t message, std::uint64_t wparam,
                                                              std::uint64_t lparam) {
  // A query, or an end that was called off (wParam FALSE), changes nothing.
  if (message != kWmEndSession || wparam != 1) return std::nullopt;
  if (lparam & kEndSessionCloseApp) return port::SessionEndReason::restart_manager;
  return port::SessionEndReason::session_end;
}

}  // namespace session_end
