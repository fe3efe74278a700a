#pragma once
// The last-resort hooks start-up installs before anything else can fail: the fatal-error
// hook, which records `shell.panic`, and the native fault filter, which records
// `shell.native_exception`. Both keep free text out of their records.
#include <memory>
#include <string_view>

#include "base/fatal.h"
#include "base/json.h"
#include "diagnostics/store.h"
#include "port/native_faults.h"

namespace shell {

// The start of the fatal message of a failed build.
inline constexpr std::string_view kBuildFailedMessage = "error while building orvantide desktop";

// The fields of `shell.panic`: `code` ("builder_build" for a failed build, else "other")
// and `thread` (the thread's name when it is a safe token, else "unnamed").
base::Json panic_fields(const base::FatalError& error);

// Replaces the process-wide fatal-error hook: the new one records `shell.panic` in
// `store` and then runs the hook it replaced. Sets the hook status `panic_hook`.
void install_panic_hook(const std::shared_ptr<diagnostics::DiagnosticsStore>& store);

// Puts `store` in the filter's store cell (kept when set already), installs the native
// fault filter, keeps the filter it replaced, and sets the hook status
// `native_exception_filter`.
void install_native_exception_filter(const std::shared_ptr<diagnostics::DiagnosticsStore>& store);

// The filter: records `shell.native_exception` {code} while the store cell is set, then
// passes the fault to the filter in place before (continue-search when none).
port::FaultAction native_exception_filter(const port::NativeFault& fault);

}  // namespace shell
