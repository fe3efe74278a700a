/*
 * Runs queued tasks on detached threads that are started when the idle ones can't cover the queue.
 * post() numbers a task, queues it and may start a thread; work() is the loop each thread runs.
 * Everything they share sits in Shared under one mutex.
 */
#include "framework/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>

#include "base/fatal.h"
#include "base/thread.h"

namespace framework {

struct TaskPool::Shared {
  std::string name;
  std::size_t max_threads = 1;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> tasks;  // numbered as posted
  std::uint64_t next_number = 0;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

namespace {

void work(const std::shared_ptr<TaskPool::Shared>& shared);

}  // namespace

TaskPool::TaskPool(std::string thread_name, std::size_t max_threads) : shared_(std::make_shared<Shared>()) {
  shared_->name = std::move(thread_name);
  // A limit of 0 becomes 1, or post() would queue tasks that no thread could ever take.
  shared_->max_threads = max_threads == 0 ? 1 : max_threads;
}

TaskPool::~TaskPool() {
  // Nothing is joined. Threads first empty the queue and then end, because work() leaves its loop
  // only when no task is left.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

base::Result<void> TaskPool::post(std::function<void()> task) {
  bool start_thread = false;
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->stopping) return base::fail("the task pool has stopped");
    number = shared_->next_number++;
    shared_->tasks.emplace_back(number, std::move(task));
    // Queued tasks are compared with idle threads: with one idle thread and a task it hasn't yet
    // taken, a second post sees 1 < 2 and starts another. The thread is counted under the lock, so
    // concurrent posts keep to the limit.
    if (shared_->idle < shared_->tasks.size() && shared_->threads < shared_->max_threads) {
      ++shared_->threads;
      start_thread = true;
    }
    shared_->wake.notify_one();
  }
  if (start_thread) {
    bool started = false;
    std::shared_ptr<Shared> shared = shared_;
    base::Thread thread = base::spawn_thread(shared_->name, [shared] { work(shared); }, 0, &started);
    thread.detach();
    if (!started) {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      --shared_->threads;
      // If other threads remain, one of them will take the task, so the post still succeeds.
      if (shared_->threads == 0) {
        // No thread will ever run it: a post reported as failed leaves nothing behind,
        // or a later post would run a task whose caller was told it never started.
        auto& tasks = shared_->tasks;
        auto mine = std::find_if(tasks.begin(), tasks.end(), [number](const auto& queued) { return queued.first == number; });
        if (mine != tasks.end()) tasks.erase(mine);
        return base::fail("no thread could be started for the task pool");
      }
    }
  }
  return base::ok();
}

namespace {

void work(const std::shared_ptr<TaskPool::Shared>& shared) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(shared->mutex);
      ++shared->idle;
      shared->wake.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
      --shared->idle;
      // A wake-up with an empty queue happens only when the pool is stopping.
      if (shared->tasks.empty()) {
        --shared->threads;
        return;
      }
      task = std::move(shared->tasks.front().second);
      shared->tasks.pop_front();
    }
    try {
      // Runs without the lock, so a task may post to its own pool.
      task();
    } catch (...) {
      base::run_fatal_hook(base::describe_exception(std::current_exception()));
    }
  }
}

}  // namespace
}  // namespace framework
