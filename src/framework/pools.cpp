/*
 * Hands a task to one of the two pools held by the application's core and returns that pool's own
 * success or error to the caller.
 */
#include "framework/pools.h"

#include "framework/core.h"

namespace framework {

base::Result<void> spawn_async(const App& app, std::function<void()> task) {
  return app.core->async_pool.post(std::move(task));
}

base::Result<void> spawn_blocking(const App& app, std::function<void()> task) {
  return app.core->blocking_pool.post(std::move(task));
}

}  // namespace framework
