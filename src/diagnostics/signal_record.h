#pragma once
// The journal's record of a fatal signal, written from inside the signal handler. A
// crashing thread may hold the allocator's lock or the journal's, so this road allocates
// nothing and waits for nothing: the record's fixed part is prepared while the program is
// healthy, and the handler only fills in the code, sequence number and time and hands
// the line to write and fdatasync on the launch file that is already open.
#include "diagnostics/store.h"

namespace diagnostics {

inline constexpr std::string_view kNativeExceptionKind = "shell.native_exception";

// Copies the store's launch id into the prepared record. Call before the filter can run.
void prepare_signal_record(const DiagnosticsStore& store);

// Appends `shell.native_exception` {code} to the store's launch file and flushes it.
// Async-signal-safe. `code` is a static text that is a safe token. False when nothing was
// written: no prepared record, no open launch file, or this thread was inside the writer
// (its half-written line comes first, and the writer's state can't be trusted).
bool write_signal_record(DiagnosticsStore& store, const char* code);

}  // namespace diagnostics
