#pragma once
// The tray's "Export diagnostics": one thread per click runs this body.

namespace diagnostics {

// Exports the process's journal and shows the bundle in the file manager. Does nothing
// when the journal is not open; a failed export (already recorded) or reveal ends quietly.
void export_thread_body();

}  // namespace diagnostics
