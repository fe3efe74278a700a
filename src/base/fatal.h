#pragma once
// The process-wide fatal-error hook: what runs when the program meets an unrecoverable
// failure (a thread body that throws, a failed build). The hook records and reports;
// on the main thread the process then ends with exit code 101.
#include <exception>
#include <functional>
#include <string>

namespace base {

inline constexpr int kFatalExitCode = 101;

struct FatalError {
  std::string message;
  std::string thread_name;  // full name of the failing thread ("main" on the main thread)
};

using FatalHook = std::function<void(const FatalError&)>;

// Installs `hook` and returns the hook that was in place before (never empty: the first
// hook prints "thread '<name>' panicked: <message>" to standard error).
FatalHook set_fatal_hook(FatalHook hook);

// Runs the current hook for `message` on the calling thread.
void run_fatal_hook(const std::string& message);

// Runs the hook, then ends the process with 101 when called on the main thread; on any
// other thread it returns so the caller can end that thread.
void report_fatal(const std::string& message);

// Runs the hook and ends the process with 101, whatever the thread.
[[noreturn]] void fatal_exit(const std::string& message);

// The message of a caught exception: what() of a std::exception, else "unknown exception".
std::string describe_exception(std::exception_ptr error);

// Marks the calling thread as the main thread; start-up calls it first.
void mark_main_thread();
bool is_main_thread();

}  // namespace base
