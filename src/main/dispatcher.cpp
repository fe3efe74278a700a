// The application's command handler: every call that is not addressed to a plugin.
#include <exception>

#include "base/fatal.h"
#include "framework/pools.h"
#include "main/command_table.h"
#include "main/handlers.h"

namespace shell {
namespace {

// Decodes what the command declares, runs its body and answers the call once.
void run_command(const CommandSpec& spec, framework::Invoke& call) {
  framework::Reply reply = call.reply;
  auto decoded = decode_call(call, spec.declares);
  if (!decoded) {
    reply.reject(decoded.error());
    return;
  }
  auto outcome = spec.body(*decoded);
  if (outcome && decoded->answer_text) {
    reply.resolve_text(std::move(*decoded->answer_text));
  } else if (outcome) {
    reply.resolve_ordered(std::move(*outcome));
  } else {
    reply.reject(outcome.error());
  }
}

}  // namespace

bool dispatch_command(framework::Invoke& call) {
  const CommandSpec* spec = find_command(call.command);
  if (!spec) return false;
  if (spec->mode == CommandMode::sync) {
    run_command(*spec, call);
    return true;
  }
  // Nothing is decoded before the task runs, so the delivering thread is free at once.
  framework::App app = call.app;
  framework::Reply reply = call.reply;
  std::string key = call.key;
  auto task = [spec, call = std::move(call)]() mutable {
    framework::Reply answer = call.reply;
    try {
      run_command(*spec, call);
    } catch (...) {
      answer.reject("Command " + call.key + " failed with an internal error");
      throw;  // the pool hands it to the fatal-error hook
    }
  };
  auto spawned = spec->mode == CommandMode::async ? framework::spawn_async(app, std::move(task))
                                                  : framework::spawn_blocking(app, std::move(task));
  if (!spawned) reply.reject("Command " + key + " could not be started: " + spawned.error());
  return true;
}

}  // namespace shell
