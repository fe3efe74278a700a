// The product with a way to fail on purpose, for the end-to-end tests of failure capture.
// Built only with the tests, never installed. ORVANTIDE_TEST_FAILURE names the failure;
// it comes once the file named by ORVANTIDE_TEST_TRIGGER exists (the test makes it when
// the launch's records show the window ready). "flood" needs no trigger: it writes
// records as fast as the journal takes them from the moment the journal is open.
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "base/json.h"
#include "base/thread.h"
#include "diagnostics/writer.h"
#include "main/startup.h"

namespace {

constexpr auto kPollPause = std::chrono::milliseconds(20);

void wait_for_journal() {
  while (!diagnostics::global_store()) std::this_thread::sleep_for(kPollPause);
}

void wait_for_trigger(const char* trigger) {
  struct stat seen {};
  while (!trigger || ::stat(trigger, &seen) != 0) std::this_thread::sleep_for(kPollPause);
}

// Each failure as it would happen by mistake, out of the optimiser's sight.
int* volatile g_nowhere = nullptr;

[[gnu::noinline]] void null_dereference() { *g_nowhere = 1; }

[[gnu::noinline]] void corrupt_the_heap() {
  // A block too large for the per-thread cache, freed twice with a neighbour that keeps
  // it from the top of the heap: the allocator finds the double free under its own lock
  // and aborts while holding it.
  char* volatile block = static_cast<char*>(std::malloc(4096));
  void* volatile neighbour = std::malloc(64);
  std::free(block);
  std::free(block);
  std::free(neighbour);
}

[[noreturn]] void throw_uncaught() { throw std::runtime_error("deliberate uncaught exception"); }

void fail(const std::string& how) {
  if (how == "null") null_dereference();
  if (how == "abort") std::abort();
  if (how == "throw") throw_uncaught();
  if (how == "heap") corrupt_the_heap();
}

void flood() {
  for (std::uint64_t n = 0;; ++n) diagnostics::record("soak.record", base::Json{{"n", n}, {"phase", "flood"}});
}

// "<how>_main" fails on the UI thread, "<how>_worker" on a named thread of its own.
void start_failure(const std::string& failure, const char* trigger) {
  std::thread([failure, trigger] {
    wait_for_journal();
    if (failure == "flood") return flood();
    wait_for_trigger(trigger);
    const auto split = failure.rfind('_');
    const std::string how = failure.substr(0, split);
    if (failure.substr(split + 1) == "main") {
      g_idle_add(
          [](gpointer data) -> gboolean {
            std::unique_ptr<std::string> how(static_cast<std::string*>(data));
            [&]() noexcept { fail(*how); }();  // an exception here ends in std::terminate
            return G_SOURCE_REMOVE;
          },
          new std::string(how));
    } else {
      base::spawn_thread("failing-worker", [how] { fail(how); }).detach();
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  base::mark_main_thread();
  if (const char* failure = std::getenv("ORVANTIDE_TEST_FAILURE"))
    start_failure(failure, std::getenv("ORVANTIDE_TEST_TRIGGER"));
  std::vector<std::string> arguments(argv, argv + argc);
  return shell::run_shell(shell::product_launch(std::move(arguments)));
}
