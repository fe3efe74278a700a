#pragma once
// The process-wide flag `session_ending`: false at start, raised once when the desktop
// session ends and never lowered. The staged-update step at exit reads it and starts no
// installer while it is raised.
//
// Threads: any thread.

namespace session_end {

// True once the desktop session has begun to end this process.
bool session_ending();

// Raises the flag; true when this call raised it, false when it was raised already.
bool raise_session_ending();

// Lowers the flag again. Tests only: the product never lowers it.
void lower_session_ending_for_tests();

}  // namespace session_end
