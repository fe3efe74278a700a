// The plugin `secure`: the dashboard's secure-store commands and its confirmation prompt.
// Each call runs as a task on the worker pool; whatever waits on the store or on the
// user runs on the blocking pool.
#include <future>
#include <memory>
#include <optional>

#include "framework/app.h"
#include "framework/pools.h"
#include "framework/windows.h"
#include "main/command_call.h"
#include "main/handlers.h"
#include "secure/confirm.h"
#include "secure/keychain.h"
#include "secure/keys.h"

namespace shell {
namespace {

using Type = ArgumentType;

// These lists drive decode_call, so the names here must match the ones the command bodies ask for
// with call.text.
constexpr Declaration kKeyOnly[] = {calling_window(), argument("key", Type::text)};
constexpr Declaration kKeyValue[] = {calling_window(), argument("key", Type::text), argument("value", Type::text)};
constexpr Declaration kReason[] = {calling_window(), argument("reason", Type::text)};

const std::string kFailedText(secure::kFailed);

// The Keychain gets the address of the ready flag, not a copy, so tasks that hold their own
// Keychain still refer to that flag.
secure::Keychain keychain(const framework::App& app) {
  return {framework::app_info(app).identifier, &secure::process_ready_flag()};
}

// Runs `work` on the blocking pool; it answers the call itself. A task that does not
// finish (it threw, or never ran) answers "failed".
void on_blocking_pool(const framework::App& app, framework::Reply reply, std::function<void(framework::Reply&)> work) {
  // The task takes its own copy of reply, which leaves the outer one usable if spawning fails.
  auto spawned = framework::spawn_blocking(app, [reply, work = std::move(work)]() mutable {
    try {
      work(reply);
    } catch (...) {
      // Without this catch, an exception from work would leave the call unanswered.
      reply.reject(kFailedText);
    }
  });
  if (!spawned) reply.reject(kFailedText);
}

// A key with no value is not a failure: it resolves to null, while a stored empty string resolves
// as text because the optional is set.
void answer_text(framework::Reply& reply, const base::Result<std::optional<std::string>>& read) {
  if (!read) {
    reply.reject(read.error());
  } else if (*read) {
    reply.resolve(**read);
  } else {
    reply.resolve(nullptr);
  }
}

void answer_done(framework::Reply& reply, const base::Result<void>& done) {
  if (done) {
    reply.resolve(nullptr);
  } else {
    reply.reject(done.error());
  }
}

void keychain_get(const CommandCall& call, framework::Reply reply) {
  std::string key = call.text("key");
  // The check needs only the window label and the key, so a refusal is answered here and nothing
  // reaches the blocking pool.
  if (auto access = secure::check_keychain_access(call.window_label, key); !access) return answer_done(reply, access);
  // The lambda owns copies of the key and the Keychain, because call is only a reference and may
  // be gone when the task runs.
  on_blocking_pool(call.app, reply, [store = keychain(call.app), key](framework::Reply& reply) {
    answer_text(reply, secure::keychain_get_task(store, key));
  });
}

void keychain_set(const CommandCall& call, framework::Reply reply) {
  std::string key = call.text("key");
  if (auto access = secure::check_keychain_access(call.window_label, key); !access) return answer_done(reply, access);
  std::string value = call.text("value");
  // Access is checked before size, so a refused window gets the access error whatever the length
  // of its value.
  if (auto size = secure::check_value_size(value); !size) return answer_done(reply, size);
  on_blocking_pool(call.app, reply,
                   [store = keychain(call.app), key, value = std::move(value)](framework::Reply& reply) {
                     answer_done(reply, secure::keychain_set_task(store, key, value));
                   });
}

void keychain_delete(const CommandCall& call, framework::Reply reply) {
  std::string key = call.text("key");
  if (auto access = secure::check_keychain_access(call.window_label, key); !access) return answer_done(reply, access);
  on_blocking_pool(call.app, reply, [store = keychain(call.app), key](framework::Reply& reply) {
    answer_done(reply, secure::keychain_delete_task(store, key));
  });
}

// The calling window's native handle, asked of the UI thread; none when the window is
// gone or the loop no longer runs.
std::optional<port::WindowId> native_handle(const framework::App& app, const std::string& label) {
  auto window = framework::find_window(app, label);
  if (!window) return std::nullopt;
  auto promise = std::make_shared<std::promise<port::WindowId>>();
  std::future<port::WindowId> handle = promise->get_future();
  if (!framework::with_native_webview(*window, [promise](port::WindowId id) { promise->set_value(id); })) {
    return std::nullopt;
  }
  try {
    // Blocks the current thread until the callback has delivered the handle, so this must not run
    // on the UI thread, which has to run that callback.
    return handle.get();  // a task dropped unrun breaks the promise
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

void confirm(const CommandCall& call, framework::Reply reply) {
  if (call.window_label != secure::kAppWindowLabel) {
    reply.reject(secure::refused_error());
    return;
  }
  std::string message = secure::prompt_message(call.text("reason"));
  // The prompt needs a native window, so the handle is fetched first, while still on the worker
  // pool; without one the call is rejected and no prompt is shown.
  auto window = native_handle(call.app, call.window_label);
  if (!window) {
    reply.reject(kFailedText);
    return;
  }
  on_blocking_pool(call.app, reply, [message = std::move(message), window = *window](framework::Reply& reply) {
    secure::ConfirmAnswer answer = secure::confirm_task(message, window);
    // Whatever the user answers, the call resolves with what record_confirm_answer returns; a
    // rejection from this task means that something threw.
    reply.resolve(secure::record_confirm_answer(answer));
  });
}

// One row per command: the name selects it, declares says how to decode its arguments, and body
// does the work. A body returns nothing, so it must see to it that the reply is answered on each
// of its paths.
struct SecureCommand {
  std::string_view name;
  std::span<const Declaration> declares;
  void (*body)(const CommandCall&, framework::Reply);
};

constexpr SecureCommand kSecureCommands[] = {
    {"confirm", kReason, confirm},
    {"keychain_delete", kKeyOnly, keychain_delete},
    {"keychain_get", kKeyOnly, keychain_get},
    {"keychain_set", kKeyValue, keychain_set},
};

}  // namespace

// False means that the name is unknown and the call is left untouched and unanswered. True means
// that the call was taken, even when the task could not be spawned, since it has then been
// rejected here.
bool secure_plugin_invoke(framework::Invoke& call) {
  const SecureCommand* command = nullptr;
  for (const auto& candidate : kSecureCommands) {
    if (candidate.name == call.command) command = &candidate;
  }
  if (!command) return false;
  // App and reply are copied out before call is moved into the task; the failure branch after the
  // spawn still needs the reply.
  framework::App app = call.app;
  framework::Reply reply = call.reply;
  // Capturing the bare command pointer works because it points into the constexpr table, which
  // lives as long as the program.
  auto spawned = framework::spawn_async(app, [command, call = std::move(call)]() mutable {
    framework::Reply answer = call.reply;
    auto decoded = decode_call(call, command->declares);
    if (!decoded) {
      answer.reject(decoded.error());
      return;
    }
    command->body(*decoded, answer);
  });
  if (!spawned) reply.reject(kFailedText);
  return true;
}

}  // namespace shell
