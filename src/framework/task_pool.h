#pragma once
// A pool of named threads that run queued tasks, started on demand up to a limit. Its
// threads keep the pool's state alive, so a task may drop the last reference to the
// pool's owner.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace framework {

class TaskPool {
 public:
  TaskPool(std::string thread_name, std::size_t max_threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`; a task that throws goes to the fatal-error hook, the thread lives on.
  base::Result<void> post(std::function<void()> task);

  struct Shared;  // kept alive by the pool's threads

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace framework
