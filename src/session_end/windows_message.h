#pragma once
// The Windows messages of a session's end, as data for the Windows port: which of them
// end the program, and for which reason. The port watches the event loop's hidden
// window with a subclass under kSessionEndSubclassId and hands every message here.
#include <cstdint>
#include <optional>

#include "port/session_end.h"

namespace session_end {

inline constexpr std::uint32_t kWmQueryEndSession = 0x0011;
inline constexpr std::uint32_t kWmEndSession = 0x0016;
// lParam bits of WM_ENDSESSION.
inline constexpr std::uint64_t kEndSessionCloseApp = 0x1;
inline constexpr std::uint64_t kEndSessionCritical = 0x40000000;
inline constexpr std::uint64_t kEndSessionLogoff = 0x80000000;
// The subclass id of the hidden window's session-end watch ("ovSE").
inline constexpr std::uintptr_t kSessionEndSubclassId = 0x6F765345;

// The reason the session ends with this message, or none when the message leaves the
// program alone: only WM_ENDSESSION with wParam exactly TRUE ends it, and the restart
// manager is named when lParam has ENDSESSION_CLOSEAPP (its other bits are not read).
std::optional<port::SessionEndReason> session_end_from_message(std::uint32_t message, std::uint64_t wparam,
                                                              std::uint64_t lparam);

}  // namespace session_end
