/*
 * Runs one replaceable, process-wide hook on the failing thread, then ends the process or returns.
 * The hook sits in a single cell guarded by a mutex, and both report_fatal and fatal_exit go
 * through run_fatal_hook before any exit. Until mark_main_thread has run, no thread counts as
 * main, so report_fatal returns everywhere.
 */
#include "base/fatal.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/thread.h"

namespace base {
namespace {

void print_fatal(const FatalError& error) {
  std::string line = "thread '" + error.thread_name + "' panicked: " + error.message + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

FatalHook& hook_cell() {
  static FatalHook hook = print_fatal;
  return hook;
}

pthread_t g_main_thread;
bool g_main_marked = false;

}  // namespace

FatalHook set_fatal_hook(FatalHook hook) {
  std::lock_guard<std::mutex> lock(hook_mutex());
  FatalHook previous = std::move(hook_cell());
  hook_cell() = std::move(hook);
  return previous;
}

void run_fatal_hook(const std::string& message) {
  FatalHook hook;
  {
    // Only the copy is made under the lock; the hook runs after it is released, so it may call
    // set_fatal_hook without deadlock.
    std::lock_guard<std::mutex> lock(hook_mutex());
    hook = hook_cell();
  }
  FatalError error{message, current_thread_name()};
  if (hook) hook(error);
}

void report_fatal(const std::string& message) {
  run_fatal_hook(message);
  // _Exit skips exit handlers and static destructors, so other threads don't lose globals they
  // still use.
  if (is_main_thread()) std::_Exit(kFatalExitCode);
}

void fatal_exit(const std::string& message) {
  run_fatal_hook(message);
  std::_Exit(kFatalExitCode);
}

std::string describe_exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void mark_main_thread() {
  g_main_thread = pthread_self();
  g_main_marked = true;
  set_current_thread_name("main");
}

bool is_main_thread() { return g_main_marked && pthread_equal(pthread_self(), g_main_thread); }

}  // namespace base
