#pragma once
// Reading the argument `note` of desktop_notify: an object with the note's keys, or an
// array of its fields in order, with the JSON reader's messages for what does not fit.
#include "base/json.h"
#include "base/result.h"
#include "notifications/note_request.h"

namespace shell {

// The note, or the reader's message ("missing field `title`", "invalid length 3, expected
// struct NoteRequest with 6 elements", "invalid type: null, expected a string" ...).
base::Result<notifications::NoteRequest> decode_note_request(const base::Json& value);

}  // namespace shell
