#pragma once
// The process's last chance at a native fault (invalid memory access, illegal
// instruction, arithmetic fault, abort): a filter that records it before the process dies.
//
// Threads: install_native_fault_filter is called once, by start-up on the main thread.
// The filter runs on the faulting thread, in the limited context a fault leaves (on
// POSIX a signal handler): it must not wait for locks for long, and it must return.
// When it returns, the port lets the system's handling go on and the process ends.
#include <cstdint>

namespace port {

struct NativeFault {
  std::uint32_t code = 0;      // the fault's number (a signal number on POSIX)
  const char* name = "other";  // "access_violation", "illegal_instruction", "arithmetic",
                               // "bus_error", "abort" or "other"; static text
  std::uintptr_t address = 0;  // the faulting address when the system gives one
};

enum class FaultAction { continue_search };

using NativeFaultFilter = FaultAction (*)(const NativeFault&);

// The filter that was in place before ours, as the port knows it; none when the system's
// default handling was in place.
struct PreviousFaultFilter {
  std::uintptr_t token = 0;
  bool present() const { return token != 0; }
};

// Installs `filter` for the process's fatal faults and returns the one it replaced.
PreviousFaultFilter install_native_fault_filter(NativeFaultFilter filter);

// Passes the fault to the filter that was in place before; continue_search when none.
FaultAction call_previous_fault_filter(const PreviousFaultFilter& previous, const NativeFault& fault);

}  // namespace port
