/*
 * Takes an application from its parts to its exit code. build() fills the shared core and runs the
 * plugins' setups; run() then enters the loop, which begins with start_loop. Run events go through
 * deliver_run_event, to the plugins first and the program's handler last, and run_exit_sequence
 * uses the core's exiting flag to deliver the exit events once and end the loop.
 */
#include "framework/builder.h"

#include "base/fatal.h"
#include "framework/builtin_plugins.h"
#include "framework/core.h"
#include "framework/program_starts.h"
#include "port/event_loop.h"

namespace framework {

namespace {

constexpr const char* kSetupFailedPrefix = "error encountered during the setup hook: ";

// The order matters: schemes are registered before a window can load a page from them, and the
// windows exist before the setup hook looks for them. A failed step returns, so ready is not
// delivered.
void start_loop(const std::shared_ptr<AppCore>& core) {
  if (auto registered = register_schemes(core); !registered) {
    base::report_fatal("failed to register the URI schemes: " + registered.error());
    return;
  }
  for (const WindowOptions& options : core->context.windows) {
    if (!options.create) continue;
    if (auto made = create_window_now(core, options); !made) {
      base::report_fatal("failed to create the window `" + options.label + "`: " + made.error());
      return;
    }
  }
  // Moved out and then cleared by hand, because a moved-from std::function need not be empty.
  if (auto hook = std::move(core->parts.setup_hook)) {
    core->parts.setup_hook = nullptr;  // one-shot: what it holds goes with it
    App app = app_of(core);
    auto done = hook(app);
    hook = nullptr;
    if (!done) {
      base::report_fatal(kSetupFailedPrefix + done.error());
      return;
    }
  }
  RunEvent ready{RunEventKind::ready, std::nullopt};
  deliver_run_event(core, ready);
}

}  // namespace

Builder make_builder() { return Builder{}; }

void add_plugin(Builder& builder, Plugin plugin) { builder.plugins.push_back(std::move(plugin)); }

void set_command_handler(Builder& builder, CommandHandler handler, NeverBlocks never_blocks) {
  builder.command_handler = std::move(handler);
  builder.command_never_blocks = std::move(never_blocks);
}

void set_setup_hook(Builder& builder, std::function<base::Result<void>(App&)> hook) {
  builder.setup_hook = std::move(hook);
}

void add_window_event_handler(Builder& builder, WindowEventHandler handler) {
  builder.window_event_handlers.push_back(std::move(handler));
}

Built build(Builder builder, BuildContext context) {
  if (auto prepared = port::prepare_event_loop(); !prepared) {
    return Built{std::nullopt, std::nullopt, BuildError{BuildErrorKind::runtime, prepared.error()}};
  }
  auto core = std::make_shared<AppCore>();
  core->parts = std::move(builder);
  // The framework's own plugins answer the plugin:<name>|... calls the program's plugins
  // don't; they come last, so a program plugin of the same name is found first.
  for (auto& plugin : builtin_plugins()) core->parts.plugins.push_back(std::move(plugin));
  core->context = std::move(context);

  App app = app_of(core);
  // Setups run in list order, and an error or an ended launch skips the remaining ones, so a
  // plugin that may end the launch belongs early in the list.
  for (std::size_t i = 0; i < core->parts.plugins.size(); ++i) {
    auto setup = core->parts.plugins[i].setup;
    if (setup) {
      auto done = setup(app);
      if (!done) {
        std::string text = "failed to initialize plugin `" + core->parts.plugins[i].name + "`: " + done.error();
        return Built{std::nullopt, std::nullopt, BuildError{BuildErrorKind::plugin_initialization, text}};
      }
    }
    // Taken only after the setup has returned: end_launch_during_build locks the same mutex from
    // inside a setup and would otherwise deadlock.
    std::lock_guard<std::mutex> lock(core->mutex);
    if (core->ended_during_build) return Built{std::nullopt, core->ended_during_build, std::nullopt};
  }
  return Built{app, std::nullopt, std::nullopt};
}

int run(App app, RunEventHandler on_run_event) {
  std::shared_ptr<AppCore> core = std::move(app.core);
  // Set before the loop starts, since start_loop already delivers ready to it.
  core->run_handler = std::move(on_run_event);
  int code = port::run_event_loop([core] { start_loop(core); });
  // A restart asks the loop to quit with 2147483647; the caller of run() gets 0 instead, whether
  // or not the relaunch worked.
  if (core->restart_requested) {
    // The new instance carries on; a failed start leaves the user to start it again.
    (void)relaunch_program(core->context.arguments);
    code = 0;
  }
  return code;
}

void deliver_run_event(const std::shared_ptr<AppCore>& core, RunEvent& event) {
  App app = app_of(core);
  for (auto& plugin : core->parts.plugins) {
    if (plugin.run_event) plugin.run_event(app, event);
  }
  if (core->run_handler) core->run_handler(app, event);
}

void run_exit_sequence(const std::shared_ptr<AppCore>& core, std::optional<int> code) {
  if (core->exiting) {
    // The shut-down ran already (the session's end runs it without ending the loop); an
    // exit asked after it still ends the loop.
    port::quit_event_loop(code.value_or(0));
    return;
  }
  // Set before the handlers run, so a second exit takes the branch above and the events are not
  // repeated. Nothing is read back from `requested`: exit follows whatever the handlers do.
  core->exiting = true;
  RunEvent requested{RunEventKind::exit_requested, code};
  deliver_run_event(core, requested);
  RunEvent exit{RunEventKind::exit, code};
  deliver_run_event(core, exit);
  port::quit_event_loop(code.value_or(0));
}

}  // namespace framework
