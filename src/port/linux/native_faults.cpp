// The native fault filter as signal handlers for the fatal signals. The filter runs in
// the signal handler on the faulting thread; afterwards the signal's default action
// ends the process (with a core dump where the system keeps them).
#include <signal.h>
#include <string.h>

#include <array>
#include <cstdlib>

#include "port/native_faults.h"

namespace port {
namespace {

inline constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
inline constexpr std::size_t kAlternateStackSize = 64 * 1024;

struct PreviousHandlers {
  struct sigaction actions[NSIG];
};

// Set once at installation, read in signal handlers: plain statics, no locks.
NativeFaultFilter installed_filter = nullptr;
PreviousHandlers previous_handlers;

// The signal being handled on this thread, for passing it on.
thread_local siginfo_t* current_info = nullptr;
thread_local void* current_context = nullptr;

const char* fault_name(int signal_number) {
  switch (signal_number) {
    case SIGSEGV: return "access_violation";
    case SIGILL: return "illegal_instruction";
    case SIGFPE: return "arithmetic";
    case SIGBUS: return "bus_error";
    case SIGABRT: return "abort";
    default: return "other";
  }
}

bool is_handler(const struct sigaction& action) {
  if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void on_fatal_signal(int signal_number, siginfo_t* info, void* context) {
  current_info = info;
  current_context = context;
  NativeFault fault;
  fault.code = static_cast<std::uint32_t>(signal_number);
  fault.name = fault_name(signal_number);
  if (info && signal_number != SIGABRT) fault.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (installed_filter) (void)installed_filter(fault);
  // The system's handling goes on: the default action, raised again for signals that
  // were sent rather than caused (a returning fault handler re-runs the faulting code).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  if (!info || info->si_code <= 0 || signal_number == SIGABRT) raise(signal_number);
}

void install_alternate_stack() {
  // Room to run the filter when the fault is a stack overflow of the main thread.
  static void* memory = std::malloc(kAlternateStackSize);
  if (!memory) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAlternateStackSize;
  sigaltstack(&stack, nullptr);
}

}  // namespace

PreviousFaultFilter install_native_fault_filter(NativeFaultFilter filter) {
  installed_filter = filter;
  install_alternate_stack();
  bool any_previous = false;
  for (int signal_number : kFatalSignals) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, &previous_handlers.actions[signal_number]);
    if (is_handler(previous_handlers.actions[signal_number])) any_previous = true;
  }
  PreviousFaultFilter previous;
  if (any_previous) previous.token = reinterpret_cast<std::uintptr_t>(&previous_handlers);
  return previous;
}

FaultAction call_previous_fault_filter(const PreviousFaultFilter& previous, const NativeFault& fault) {
  if (!previous.present()) return FaultAction::continue_search;
  auto* handlers = reinterpret_cast<PreviousHandlers*>(previous.token);
  int signal_number = static_cast<int>(fault.code);
  if (signal_number <= 0 || signal_number >= NSIG) return FaultAction::continue_search;
  const struct sigaction& action = handlers->actions[signal_number];
  if (!is_handler(action)) return FaultAction::continue_search;
  if (action.sa_flags & SA_SIGINFO) {
    siginfo_t made{};
    made.si_signo = signal_number;
    action.sa_sigaction(signal_number, current_info ? current_info : &made, current_context);
  } else {
    action.sa_handler(signal_number);
  }
  return FaultAction::continue_search;
}

}  // namespace port
