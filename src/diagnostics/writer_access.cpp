/*
 * Guards a store's writer with a per-thread flag and a timed lock: the constructor settles one
 * outcome, and the destructor undoes just what was taken.
 */
#include "diagnostics/writer_access.h"

namespace diagnostics {
namespace {
thread_local bool t_writing = false;
}  // namespace

WriterAccess::WriterAccess(DiagnosticsStore& store) : store_(store) {
  if (t_writing) {
    outcome_ = WriterWait::reentrant;
    return;
  }
  t_writing = true;
  set_flag_ = true;
  // The lock is nearly always free: the clock is read only when it is not.
  if (store_.writer_lock.try_lock()) {
    outcome_ = WriterWait::acquired;
    return;
  }
  const base::Clock& clock = store_.clock;
  base::Instant deadline = clock.monotonic() + kWriterWaitBudget;
  while (!store_.writer_lock.try_lock()) {
    if (clock.monotonic() >= deadline) {
      outcome_ = WriterWait::timed_out;
      return;
    }
    clock.sleep(kWriterRetryPause);
  }
  outcome_ = WriterWait::acquired;
}

WriterAccess::~WriterAccess() {
  if (outcome_ == WriterWait::acquired) store_.writer_lock.unlock();
  // A nested access has set_flag_ false, so its end leaves the mark that the outer access still
  // relies on.
  if (set_flag_) t_writing = false;
}

bool thread_is_writing() { return t_writing; }

}  // namespace diagnostics
