#include "main/failure_hooks.h"

#include <atomic>
#include <cstring>
#include <exception>

#include "diagnostics/guards.h"
#include "diagnostics/signal_record.h"
#include "diagnostics/writer.h"

namespace shell {
namespace {

constexpr const char* kPanicHookName = "panic_hook";
constexpr const char* kFilterHookName = "native_exception_filter";
constexpr const char* kInstalled = "installed";

constexpr std::string_view kTerminateWithoutException = "terminate called without an active exception";

// The filter's two set-once cells. The filter may run where nothing can be allocated or
// waited for, so it reads plain atomics.
std::atomic<diagnostics::DiagnosticsStore*> g_filter_store{nullptr};
std::atomic<bool> g_previous_set{false};
port::PreviousFaultFilter g_previous_filter;

// Keeps the filter's store alive for the whole process. Never destroyed: a fault can come
// while the process's statics are being torn down.
std::shared_ptr<diagnostics::DiagnosticsStore>& filter_store_owner() {
  static auto* owner = new std::shared_ptr<diagnostics::DiagnosticsStore>();
  return *owner;
}

// The codes the port's fault names may be recorded under: static texts, compared without
// the value guards, which are not for a signal handler.
const char* fault_code(const char* name) {
  for (const char* known : {"access_violation", "illegal_instruction", "arithmetic", "bus_error", "abort"}) {
    if (name && std::strcmp(name, known) == 0) return known;
  }
  return "other";
}

// std::terminate: an exception that nothing caught (on the main thread, or thrown where
// the language allows none) or a direct call. It goes the fatal-error road, so it is
// recorded as `shell.panic` and the process ends with 101.
[[noreturn]] void on_terminate() {
  std::string message(kTerminateWithoutException);
  if (std::exception_ptr error = std::current_exception()) message = base::describe_exception(error);
  base::fatal_exit(message);
}

}  // namespace

base::Json panic_fields(const base::FatalError& error) {
  bool build = error.message.compare(0, kBuildFailedMessage.size(), kBuildFailedMessage) == 0;
  std::string thread = diagnostics::is_safe_token(error.thread_name) ? error.thread_name : "unnamed";
  return base::Json{{"code", build ? "builder_build" : "other"}, {"thread", thread}};
}

void install_panic_hook(const std::shared_ptr<diagnostics::DiagnosticsStore>& store) {
  auto previous = std::make_shared<base::FatalHook>();
  *previous = base::set_fatal_hook([store, previous](const base::FatalError& error) {
    diagnostics::record_event(*store, "shell.panic", panic_fields(error), /*critical=*/true);
    if (*previous) (*previous)(error);
  });
  std::set_terminate(on_terminate);
  diagnostics::set_hook_status(*store, kPanicHookName, kInstalled);
}

void install_native_exception_filter(const std::shared_ptr<diagnostics::DiagnosticsStore>& store) {
  diagnostics::DiagnosticsStore* expected = nullptr;
  if (store && g_filter_store.load() == nullptr) {
    filter_store_owner() = store;
    diagnostics::prepare_signal_record(*store);
    g_filter_store.compare_exchange_strong(expected, store.get());
  }
  port::PreviousFaultFilter previous = port::install_native_fault_filter(native_exception_filter);
  if (!g_previous_set.load()) {
    g_previous_filter = previous;
    g_previous_set.store(true);
  }
  diagnostics::set_hook_status(*store, kFilterHookName, kInstalled);
}

port::FaultAction native_exception_filter(const port::NativeFault& fault) {
  diagnostics::DiagnosticsStore* store = g_filter_store.load();
  if (!store) return port::FaultAction::continue_search;
  (void)diagnostics::write_signal_record(*store, fault_code(fault.name));
  if (!g_previous_set.load()) return port::FaultAction::continue_search;
  return port::call_previous_fault_filter(g_previous_filter, fault);
}

}  // namespace shell
