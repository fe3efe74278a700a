#include "main/context_thread.h"

#include <unistd.h>

#include <memory>
#include <optional>

#include "base/fatal.h"
#include "base/thread.h"
#include "port/event_loop.h"

namespace shell {

framework::BuildContext build_context_on_thread(const std::function<framework::BuildContext()>& build) {
  // The one cell the thread and the main thread share: written once, as the thread's last
  // act, and read after the join.
  auto result = std::make_shared<std::optional<framework::BuildContext>>();
  bool started = false;
  base::Thread thread = base::spawn_thread(
      kContextThreadName, [build, result] { *result = build(); }, kContextThreadStack, &started);
  if (!started) base::fatal_exit(kContextThreadFailed);
  thread.join();
  if (!result->has_value()) {
    std::string_view line = kContextPanickedLine;
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    port::end_process(base::kFatalExitCode);
  }
  return std::move(**result);
}

}  // namespace shell
