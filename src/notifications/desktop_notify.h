#pragma once
// The dashboard's notification request: the preference gate, the checks, and the toast
// shown on a "notification" thread of its own.
#include "base/result.h"
#include "framework/app.h"
#include "notifications/note_request.h"
#include "notifications/toast_activation.h"

namespace notifications {

inline constexpr const char* kNotificationThread = "notification";

// Nothing when notifications are off (whatever the note holds); else the note checked
// and cut, and handed to a new "notification" thread that shows it. The answer says
// nothing of the toast itself.
base::Result<void> desktop_notify(const framework::App& app, bool notifications_on, NoteRequest note, NoteHooks hooks);

// The body of the "notification" thread: builds the toast, shows it with its click
// handling attached, and records `notify.failed` {code: "show"} when the desktop refuses.
void show_toast(const framework::App& app, NoteRequest note, NoteHooks hooks);

}  // namespace notifications
