#include "main/failure_hooks.h"

#include <atomic>

#include "diagnostics/guards.h"
#include "diagnostics/writer.h"

namespace shell {
namespace {

constexpr const char* kPanicHookName = "panic_hook";
constexpr const char* kFilterHookName = "native_exception_filter";
constexpr const char* kInstalled = "installed";

// The filter's two set-once cells. The filter may run where nothing can be allocated or
// waited for, so it reads plain atomics; the shared pointer only keeps the store alive.
std::atomic<diagnostics::DiagnosticsStore*> g_filter_store{nullptr};
std::shared_ptr<diagnostics::DiagnosticsStore>* g_filter_store_owner = nullptr;
std::atomic<bool> g_previous_set{false};
port::PreviousFaultFilter g_previous_filter;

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
  diagnostics::set_hook_status(*store, kPanicHookName, kInstalled);
}

void install_native_exception_filter(const std::shared_ptr<diagnostics::DiagnosticsStore>& store) {
  diagnostics::DiagnosticsStore* expected = nullptr;
  if (g_filter_store.compare_exchange_strong(expected, store.get())) {
    g_filter_store_owner = new std::shared_ptr<diagnostics::DiagnosticsStore>(store);  // for the whole process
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
  std::string code = diagnostics::is_safe_token(fault.name) ? fault.name : "other";
  diagnostics::record_event(*store, "shell.native_exception", base::Json{{"code", code}}, /*critical=*/true);
  if (!g_previous_set.load()) return port::FaultAction::continue_search;
  return port::call_previous_fault_filter(g_previous_filter, fault);
}

}  // namespace shell
