#include "main/startup.h"

#include "access/invoke_gate.h"
#include "base/fatal.h"
#include "diagnostics/writer.h"
#include "framework/basic_plugins.h"
#include "framework/deep_link.h"
#include "framework/single_instance.h"
#include "framework/updater.h"
#include "config/embedded_assets.h"
#include "main/app_context_conversion.h"
#include "main/command_table.h"
#include "main/failure_hooks.h"
#include "main/handlers.h"
#include "main/page_store.h"
#include "media_perm/install.h"
#include "main/quorlets_commands.h"
#include "save_out/state.h"
#include "updater/state.h"
#include "zyt/state.h"

namespace shell {
namespace {

framework::Plugin named(const char* name) {
  framework::Plugin plugin;
  plugin.name = name;
  return plugin;
}

// A second instance is allowed only by the exact value "1": no trimming, no other words.
bool second_instance_allowed(const base::Env& env) {
  auto value = env(kAllowSecondInstance);
  return value && *value == "1";
}

}  // namespace

std::string build_error_code(framework::BuildErrorKind kind) {
  using Kind = framework::BuildErrorKind;
  switch (kind) {
    case Kind::runtime: return "runtime";
    case Kind::asset_not_found: return "asset_not_found";
    case Kind::io: return "io";
    case Kind::setup: return "setup";
    case Kind::plugin_initialization: return "plugin_initialization";
    case Kind::window_not_found: return "window_not_found";
    case Kind::webview_not_found: return "webview_not_found";
    case Kind::other: return "other";
  }
  // The switch has no default, so a compiler can warn about an unhandled new kind; this line
  // catches values outside the enumeration.
  return "other";
}

base::Result<void> record_instance_primary(framework::App&) {
  diagnostics::record_critical("instance.primary", {});
  return base::ok();
}

base::Result<void> page_store_setup(framework::App& app) {
  framework::emplace_state<PageStore>(app);
  return base::ok();
}

void add_shell_plugins(framework::Builder& builder, const base::Env& env) {
  if (second_instance_allowed(env)) {
    diagnostics::record("instance.second_allowed", {});
  } else {
    framework::add_plugin(builder, framework::single_instance_plugin(receive_links));
  }
  framework::Plugin instance = named("ov-instance");
  instance.setup = record_instance_primary;
  framework::add_plugin(builder, instance);
  framework::add_plugin(builder, framework::deep_link_plugin());
  framework::add_plugin(builder, framework::clipboard_plugin());
  framework::add_plugin(builder, framework::shell_plugin());
  framework::add_plugin(builder, framework::opener_plugin(access_control::open_url_check));
  framework::add_plugin(builder, framework::updater_plugin());
  framework::add_plugin(builder, framework::process_plugin());
  framework::Plugin diagnostics_plugin = named("orvantide-diagnostics");
  diagnostics_plugin.init_script = frontend_diagnostics_script();
  framework::add_plugin(builder, diagnostics_plugin);
  framework::Plugin quorlets = named("quorlets-engine");
  quorlets.command_handler = quorlets_post;
  framework::add_plugin(builder, quorlets);
  framework::Plugin pages = named("ovpage");
  pages.command_handler = page_store_command;
  pages.uri_schemes.push_back({"ovpage", serve_page});
  pages.setup = page_store_setup;
  framework::add_plugin(builder, pages);
  framework::Plugin media = named("orvantide-media");
  media.webview_ready = media_perm::install_media_permissions;
  framework::add_plugin(builder, media);
  framework::Plugin secure = named("secure");
  secure.command_handler = secure_plugin_invoke;
  framework::add_plugin(builder, secure);
}

int run_shell(Launch launch) {
  RunChoice choice = choose_run_mode(launch.arguments);
  if (choice.mode != RunMode::normal) {
    return launch.run_diagnostics_mode ? launch.run_diagnostics_mode(choice) : 1;
  }

  std::shared_ptr<diagnostics::DiagnosticsStore> store = diagnostics::global_store();
  if (!store && launch.open_journal) store = launch.open_journal(launch.arguments, launch.env);
  if (!store) {
    // No journal could be opened at all: go on with one that has no folder, which drops
    // and counts what it is given.
    store = std::make_shared<diagnostics::DiagnosticsStore>();
    diagnostics::publish_store(store);
  }

  install_panic_hook(store);
  install_native_exception_filter(store);

  diagnostics::record_critical("instance.checking", {});
  framework::Builder builder = framework::make_builder();
  add_shell_plugins(builder, launch.env);

  framework::register_state(builder, std::make_shared<zyt::Zyt>());
  framework::register_state(builder, std::make_shared<save_out::Saved>());
  framework::register_state(builder, std::make_shared<updater::Updates>());
  framework::register_state(builder, product_service_windows());
  if (launch.shell_options) framework::register_state(builder, launch.shell_options);
  if (launch.update_options) framework::register_state(builder, launch.update_options);

  framework::set_command_handler(builder, dispatch_command, command_never_blocks);
  framework::set_setup_hook(builder, [store](framework::App& app) { return setup_app(app, store); });
  framework::add_window_event_handler(builder, on_window_event);

  framework::BuildContext context =
      to_build_context(config::build_app_context_on_thread(config::embedded_asset_table(), launch.build_context));
  context.arguments = launch.arguments;
  context.env = launch.env;

  framework::Built built = framework::build(std::move(builder), std::move(context));
  if (built.ended_with) return *built.ended_with;
  if (!built.app) {
    framework::BuildError error = built.error.value_or(framework::BuildError{});
    diagnostics::record_event(*store, "shell.build_failed", {{"code", build_error_code(error.kind)}},
                              /*critical=*/true);
    base::fatal_exit(std::string(kBuildFailedMessage) + ": " + error.text);
  }
  diagnostics::record_event(*store, "shell.built", {}, /*critical=*/false);
  return framework::run(*built.app, on_run_event);
}

}  // namespace shell
