/*
 * Builds the application context on a dedicated thread and hands it to the caller, or ends the
 * process. build_app_context throws on a constant that does not convert, context_thread_body
 * stores a finished context in a shared optional, and build_app_context_on_thread joins the thread
 * before it looks there. An empty optional after the join therefore means the build failed.
 */
#include "config/app_context.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "base/fatal.h"
#include "base/io_errors.h"
#include "base/thread.h"
#include "config/deployment.h"
#include "config/embedded_assets.h"

namespace config {
namespace {

void write_stderr_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// Ends the process at once, with no unwinding and no hook.
[[noreturn]] void fail_fast() {
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// Turns an error result into an exception, so that construction stops at the first bad constant
// with `what` leading the message.
template <class T>
T expect(base::Result<T> result, std::string_view what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error());
  return std::move(result.value());
}

}  // namespace

// The configuration is built first because the identity takes its version text from it, with
// kVersionText as the fallback. `app_icon`, `tray_icon` and `plugin_scripts` are left empty.
AppContext build_app_context(AssetTable assets) {
  AppContext context;
  context.config = build_builtin_config();
  context.assets = std::make_shared<const AssetTable>(std::move(assets));
  // The identity keeps its own copy of the version text; the configuration keeps the other.
  const std::string version_text = context.config.identity.version.value_or(std::string(kVersionText));
  context.identity = expect(build_app_identity(version_text), "invalid version text \"" + version_text + "\"");
  context.catalog = access_control::build_permission_catalog();
  access_control::PolicySettings access_settings;
  access_settings.web_host = std::string(kServiceWebHost);
  context.access = expect(access_control::build_access_policy(access_settings), "access policy");
  context.default_window_icon = embedded_window_icon();
  return context;
}

// Only a refused allocation is handled here; other exceptions leave `result` empty and travel on
// to the catch in the thread's entry function.
void context_thread_body(AssetTable assets, const ContextBuilder& build, std::optional<AppContext>& result) {
  try {
    AppContext context = build(std::move(assets));
    result.emplace(std::move(context));
  } catch (const std::bad_alloc&) {
    write_stderr_line("memory allocation failed");
    fail_fast();
  }
}

AppContext build_app_context_on_thread(AssetTable assets, const ContextBuilder& build) {
  // The thread's closure shares ownership of the result but holds `build` by reference, which
  // relies on the join below finishing before this function returns.
  auto result = std::make_shared<std::optional<AppContext>>();
  bool started = false;
  int refusal = 0;
  base::Thread thread = base::spawn_thread(
      std::string(kContextThreadName),
      [assets = std::move(assets), &build, result]() mutable { context_thread_body(std::move(assets), build, *result); },
      kContextThreadStackSize, &started, &refusal);
  if (!started) base::fatal_exit(std::string(kContextThreadRefused) + ": " + base::os_error_text(refusal));
  thread.join();
  if (!result->has_value()) {
    write_stderr_line(kContextFailedLine);
    // _Exit runs no static destructors or atexit handlers.
    std::_Exit(base::kFatalExitCode);
  }
  return std::move(**result);
}

}  // namespace config
