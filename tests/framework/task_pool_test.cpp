#include "framework/task_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// Lowers the soft address-space limit to what the process uses now plus a little, so no
// thread stack fits; gives back the limit it replaced.
rlimit leave_no_room_for_a_thread() {
  rlimit previous{};
  getrlimit(RLIMIT_AS, &previous);
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  rlimit tight = previous;
  tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
  setrlimit(RLIMIT_AS, &tight);
  return previous;
}

// The pool is exercised in a child process: the address-space limit is process-wide.
TEST(TaskPoolDeathTest, APostThatCouldNotStartAThreadLeavesNothingQueued) {
  EXPECT_EXIT(
      {
        framework::TaskPool pool("pool-under-test", 2);
        std::atomic<bool> refused_ran{false};
        std::mutex mutex;
        std::condition_variable done;
        bool later_ran = false;

        rlimit previous = leave_no_room_for_a_thread();
        auto refused = pool.post([&] { refused_ran = true; });
        setrlimit(RLIMIT_AS, &previous);
        if (refused) std::_Exit(2);  // the limit did not bite: nothing to show

        auto later = pool.post([&] {
          std::lock_guard<std::mutex> lock(mutex);
          later_ran = true;
          done.notify_all();
        });
        if (!later) std::_Exit(3);
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return later_ran; })) std::_Exit(4);
        lock.unlock();
        // The worker runs queued tasks in order, so the refused one would have run first.
        std::_Exit(refused_ran ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
