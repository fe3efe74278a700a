#pragma once
// The dashboard's desktop_notify command: the note read from its argument and handed to
// the notifications with the shell's window and link handling for the toast's clicks.
#include "main/command_call.h"

namespace shell {

CommandOutcome desktop_notify(CommandCall& call);

}  // namespace shell
