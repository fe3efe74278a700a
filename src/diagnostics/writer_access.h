#pragma once
// Bounded access to a store's writer, shared by the record writer and the status
// snapshot. A thread that is already inside one of them never waits for the writer a
// second time, so a record raised while the lock is held cannot deadlock on it.
#include <chrono>

#include "diagnostics/store.h"

namespace diagnostics {

inline constexpr std::chrono::milliseconds kWriterWaitBudget{250};
inline constexpr std::chrono::milliseconds kWriterRetryPause{1};

enum class WriterWait { acquired, reentrant, timed_out };

// Scoped hold of the writer: marks the calling thread as writing, then tries the writer
// lock every millisecond (on the store's clock) for up to 250 ms. Releases both when it
// goes out of scope, also during unwinding.
class WriterAccess {
 public:
  explicit WriterAccess(DiagnosticsStore& store);
  ~WriterAccess();
  WriterAccess(const WriterAccess&) = delete;
  WriterAccess& operator=(const WriterAccess&) = delete;

  WriterWait outcome() const { return outcome_; }
  bool acquired() const { return outcome_ == WriterWait::acquired; }
  LaunchWriter& writer() { return store_.writer; }

 private:
  DiagnosticsStore& store_;
  WriterWait outcome_ = WriterWait::timed_out;
  bool set_flag_ = false;
};

// True while the calling thread is inside the writer or the status snapshot.
bool thread_is_writing();

}  // namespace diagnostics
