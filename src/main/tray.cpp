#include "main/tray.h"
#include "main/window_picker_shortcut.h"

#include "base/thread.h"
#include "diagnostics/export_thread.h"
#include "diagnostics/writer.h"
#include "framework/events.h"
#include "framework/pools.h"
#include "framework/state.h"
#include "framework/windows.h"
#include "main/events.h"
#include "main/shell_options.h"
#include "main/command_call.h"
#include "zyt/lifecycle.h"
#include "zyt/restart.h"

namespace shell {
namespace {

// The export thread carries no name of its own.
constexpr const char* kExportThread = "unnamed";

// "open" and "zyt": the window as it is (a minimized one stays so), then the view.
void show_view(const framework::App& app, std::string_view view) {
  auto window = framework::find_window(app, kMainWindowLabel);
  if (!window) return;
  (void)framework::show(*window);
  (void)framework::focus(*window);
  (void)emit_view_switch(app, view);
}

// The restart waits for the runtime's answers (seconds at worst), so it runs on the
// blocking pool; the dashboard learns the outcome through the same event.
void restart_runtime(const framework::App& app) {
  auto zyt = framework::state<zyt::Zyt>(app);
  if (!zyt) return;
  auto options = shell_options(app);
  (void)framework::spawn_blocking(app, [app, zyt, options] {
    auto outcome = zyt::request_safe_restart(*zyt, options->runtime);
    (void)framework::emit_text(app, kZytStateEvent, base::json_text(zyt::runner_state_payload(outcome)));
  });
}

// The export writes and compresses files: a thread of its own, not waited for. When no
// thread can be made the click does nothing; the tray and the loop go on.
void export_journal() {
  base::spawn_thread(kExportThread, [] { diagnostics::export_thread_body(); }).detach();
}

void quit(const framework::App& app) {
  diagnostics::record_critical("shutdown.intent", {{"reason", "tray_quit"}});
  if (auto zyt = framework::state<zyt::Zyt>(app)) zyt::release_runner(*zyt, shell_options(app)->runtime);
  framework::exit_app(app, 0);
}

}  // namespace

std::string attention_text(std::string_view name, std::uint32_t count) {
  if (count == 0) return std::string(name);
  std::uint32_t shown = std::min(count, kAttentionShownLimit);
  return std::string(name) + std::string(kAttentionSeparator) + std::to_string(shown) + " waiting";
}

base::Result<void> build_shell_tray(const framework::App& app) {
  std::vector<framework::MenuItem> items;
  for (const auto& entry : kTrayMenu) {
    auto item = framework::make_menu_item(app, std::string(entry.id), std::string(entry.text), true);
    if (!item) return base::fail(item.error());
    items.push_back(*item);
  }
  framework::MenuItem open_item = items.front();
  auto menu = framework::make_menu(app, std::move(items));
  if (!menu) return base::fail(menu.error());

  auto state = std::make_shared<TrayState>();
  state->open_item = open_item;
  framework::register_state(app, state);

  framework::TrayIconSpec spec;
  spec.id = kTrayId;
  spec.image = framework::default_window_icon(app);
  spec.tooltip = std::string(kTrayTooltip);
  spec.menu = *menu;
  spec.show_menu_on_left_click = false;
  spec.on_menu = on_tray_menu;
  spec.on_icon_event = on_tray_icon_click;
  auto tray = framework::build_tray(app, std::move(spec));
  if (!tray) return base::fail(tray.error());
  return base::ok();
}

void on_tray_menu(framework::App& app, const std::string& item_id) {
  if (item_id == "open") {
    show_view(app, "dashboard");
  } else if (item_id == "zyt") {
    show_view(app, "zyt");
  } else if (item_id == "restart") {
    restart_runtime(app);
  } else if (item_id == "window-picker") {
    open_window_picker(app);
  } else if (item_id == "diagnostics") {
    export_journal();
  } else if (item_id == "quit") {
    quit(app);
  }
}

void on_tray_icon_click(framework::TrayIcon& tray, const port::TrayIconEvent& event) {
  if (event.kind == port::TrayIconEventKind::click && event.button == port::MouseButton::left &&
      event.state == port::ButtonState::up) {
    show_main_window(tray.app);
  }
}

void tray_set_attention(const framework::App& app, std::uint32_t count) {
  std::uint32_t shown = std::min(count, kAttentionShownLimit);
  if (auto state = framework::state<TrayState>(app)) {
    auto last = state->attention.lock();
    if (*last == shown) return;
    *last = shown;
    (void)framework::set_menu_item_text(state->open_item, attention_text(kOpenItemText, count));
  }
  if (auto tray = framework::find_tray(app, kTrayId)) {
    (void)framework::set_tooltip(*tray, attention_text(kTrayTooltip, count));
  }
}

}  // namespace shell
