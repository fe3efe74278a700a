#pragma once
// Named threads. The full name is kept for records and messages; the OS name is cut to
// what the system allows (15 bytes on Linux). A body that throws ends its thread through
// the fatal-error hook.
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>

namespace base {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();  // detaches a thread that was neither joined nor detached

  bool joinable() const { return started_; }
  void join();
  void detach();

 private:
  friend Thread spawn_thread_impl(std::string, std::function<void()>, std::size_t, bool*, int*);
  pthread_t handle_{};
  bool started_ = false;
};

// Starts `body` on a new thread called `name`, with the system's default stack when
// `stack_size` is 0. The thread is not started when the system refuses it; `started`
// (when given) tells which, and `os_error` (when given) receives the system's error
// number of a refusal (0 otherwise).
Thread spawn_thread(std::string name, std::function<void()> body, std::size_t stack_size = 0,
                    bool* started = nullptr, int* os_error = nullptr);

// The full name given to spawn_thread for the calling thread, "main" for the main thread
// and "unnamed" for threads that were not started through spawn_thread.
const std::string& current_thread_name();

// Sets the calling thread's full name (used by the main thread and by pools).
void set_current_thread_name(std::string name);

}  // namespace base
