#pragma once
// The desktop's session manager on the session bus (org.gnome.SessionManager and the
// managers that speak its client protocol): the program registers as a client and is
// told when the session ends.
//
// Threads: UI thread; `on_end` runs on the UI thread.
#include <functional>
#include <string_view>

namespace port::linux_port {

// What a signal of the session manager to its client asks of the program.
enum class SessionManagerAsk { answer_ok, answer_ok_and_end, end, nothing };

// QueryEndSession is answered "ok" and changes nothing else; EndSession is answered and
// ends the program; Stop ends it; CancelEndSession and anything else ask nothing.
SessionManagerAsk ask_of_client_signal(std::string_view member);

// Registers with the session manager when one owns its name on the session bus (none is
// started for this); without one, or without a session bus, nothing happens. `on_end`
// runs once the manager ends the session, after the program's answer has been sent.
void register_with_session_manager(std::function<void()> on_end);

}  // namespace port::linux_port
