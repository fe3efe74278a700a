// What the program does to the desktop through the framework: windows from options,
// events to pages, the tray and its menu, URI schemes answered off the UI thread.
#include <gtest/gtest.h>

#include <mutex>

#include "base/thread.h"
#include "framework/events.h"
#include "framework/harness.h"
#include "framework/page_bridge.h"
#include "framework/tray.h"
#include "framework/windows.h"
#include "port/event_loop.h"

namespace {

using framework_testing::RunningApp;
using framework_testing::context_with;
using framework_testing::window_named;

// The headless desktop is reached through free functions, not an object the test owns, so it is
// reset before each test to keep windows, trays and effects from carrying over.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { port::headless::reset(); }
};

TEST_F(DesktopTest, WindowsAreMadeFromTheirOptionsWithTheBridgeFirst) {
  framework::Builder builder = framework::make_builder();
  framework::Plugin scripted;
  scripted.name = "scripted";
  scripted.init_script = "/* plugin */";
  framework::add_plugin(builder, scripted);
  auto main = window_named("main");
  main.width = 1440;
  main.height = 900;
  main.min_width = 900;
  main.min_height = 600;
  main.drag_drop_enabled = false;
  main.init_scripts = {"/* window */"};
  auto remote = window_named("remote", "https://service.example/start");
  auto context = context_with({main, remote});
  // Neither window sets an icon, so the one found on main below comes from this default. The
  // buffer holds 16 * 16 * 4 = 1024 bytes, four for each pixel.
  context.default_window_icon = port::Image{std::vector<std::uint8_t>(16 * 16 * 4, 7), 16, 16};
  RunningApp running(std::move(builder), std::move(context));

  auto made = port::headless::window(running.window("main"));
  ASSERT_TRUE(made);
  // The relative index.html that window_named fills in becomes an address on the program's own
  // origin, while the absolute address of the second window is kept as it is.
  EXPECT_EQ(made->webview.url, "ovapp://localhost/index.html");
  EXPECT_EQ(made->window.width, 1440);
  EXPECT_EQ(made->window.min_height, 600);
  EXPECT_FALSE(made->webview.drag_drop_enabled);
  ASSERT_TRUE(made->window.icon);
  EXPECT_EQ(made->window.icon->width, 16u);
  // The whole list is compared, so the order is part of the rule: the bridge, then the plugin's
  // script, then the window's own. The later scripts can count on the bridge having been placed
  // before them.
  EXPECT_EQ(made->webview.top_frame_scripts,
            (std::vector<std::string>{framework::page_bridge_script(), "/* plugin */", "/* window */"}));
  EXPECT_EQ(port::headless::window(running.window("remote"))->webview.url, "https://service.example/start");
  EXPECT_FALSE(framework::create_window(running.app(), window_named("main")).ok());
}

TEST_F(DesktopTest, OtherOriginFormsOfTheEngineAreUsedForAssetPages) {
  // This second reset replaces the one in SetUp and has to come before the application starts,
  // because window addresses are formed in the origin style set here.
  port::headless::reset({.origin_style = port::LocalOriginStyle::http_subdomain});
  RunningApp running(framework::make_builder(), context_with({window_named("main", "/nested/page.html")}));
  EXPECT_EQ(port::headless::window(running.window("main"))->webview.url, "http://ovapp.localhost/nested/page.html");
}

TEST_F(DesktopTest, EventsGoToEveryWindowOrToOne) {
  RunningApp running(framework::make_builder(), context_with({window_named("main"), window_named("other")}));
  ASSERT_TRUE(framework::emit(running.app(), "zyt://state", base::Json{{"ok", true}}));
  ASSERT_TRUE(framework::emit_to(running.app(), "other", "links://open", nullptr));
  // An unknown window label and an event name with a space are both refused. The exact message
  // lists below also show that neither call left anything in a page.
  EXPECT_FALSE(framework::emit_to(running.app(), "missing", "links://open", nullptr));
  EXPECT_FALSE(framework::emit(running.app(), "bad name", nullptr));
  port::headless::wait_until_idle();
  EXPECT_EQ(port::headless::window(running.window("main"))->page_messages,
            std::vector<std::string>{R"({"event":"zyt://state","payload":{"ok":true}})"});
  // Messages keep the order in which they were emitted, and a nullptr payload arrives as JSON null
  // rather than being left out.
  EXPECT_EQ(port::headless::window(running.window("other"))->page_messages,
            (std::vector<std::string>{R"({"event":"zyt://state","payload":{"ok":true}})",
                                      R"({"event":"links://open","payload":null})"}));
}

TEST_F(DesktopTest, WindowOperationsFromOtherThreadsArePostedToTheUiThread) {
  RunningApp running(framework::make_builder(), context_with({window_named("main")}));
  auto window = framework::find_window(running.app(), "main");
  ASSERT_TRUE(window);
  port::headless::set_minimized(running.window("main"), true);
  // These calls come from the test's thread while the loop runs on its own. hide goes before show:
  // if the posted steps were applied out of order, the window could end up hidden and the visible
  // check would fail.
  ASSERT_TRUE(framework::hide(*window));
  ASSERT_TRUE(framework::unminimize(*window));
  ASSERT_TRUE(framework::show(*window));
  ASSERT_TRUE(framework::focus(*window));
  port::headless::wait_until_idle();
  auto record = port::headless::window(running.window("main"));
  EXPECT_TRUE(record->visible);
  EXPECT_FALSE(record->minimized);
  EXPECT_TRUE(record->focused);
  // An effect whose text contains ui_thread_violation would mean a window was touched from the
  // wrong thread, so each recorded effect is searched for it.
  for (const auto& effect : port::headless::effects()) EXPECT_EQ(effect.find("ui_thread_violation"), std::string::npos);
}

TEST_F(DesktopTest, TheTrayShowsItsMenuAndReportsChoicesAndClicks) {
  // The callbacks below hold references to these, so they are declared before the application:
  // running is destroyed first and joins the loop while they still exist.
  std::vector<std::string> seen;
  std::mutex seen_mutex;
  std::optional<framework::MenuItem> open_item;
  framework::Builder builder = framework::make_builder();
  // Menu items need an App, which the test first gets inside this hook. The checks are EXPECT
  // because ASSERT returns without a value and can't be used in a lambda that returns a Result.
  framework::set_setup_hook(builder, [&](framework::App& app) -> base::Result<void> {
    auto open = framework::make_menu_item(app, "open", "Open Orvantide", true);
    auto quit = framework::make_menu_item(app, "quit", "Quit", true);
    EXPECT_FALSE(framework::make_menu_item(app, "", "Nameless", true).ok());
    EXPECT_FALSE(framework::make_menu(app, {*open, *open}).ok());
    auto menu = framework::make_menu(app, {*open, *quit});
    open_item = *open;
    framework::TrayIconSpec spec;
    spec.id = "main";
    spec.tooltip = "Orvantide";
    spec.menu = *menu;
    spec.show_menu_on_left_click = false;
    spec.on_menu = [&](framework::App&, const std::string& id) {
      std::lock_guard<std::mutex> lock(seen_mutex);
      seen.push_back("menu " + id);
    };
    spec.on_icon_event = [&](framework::TrayIcon& tray, const port::TrayIconEvent& event) {
      std::lock_guard<std::mutex> lock(seen_mutex);
      // The kind is written as its number: double_click gives "icon main 1", so reordering the
      // enumerators changes the expected text.
      seen.push_back("icon " + tray.id + " " + std::to_string(static_cast<int>(event.kind)));
    };
    auto tray = framework::build_tray(app, std::move(spec));
    if (!tray) return base::fail(tray.error());
    return base::ok();
  });
  RunningApp running(std::move(builder), context_with({window_named("main")}));
  ASSERT_EQ(port::headless::trays().size(), 1u);
  port::TrayId tray_id = port::headless::trays()[0].id;
  EXPECT_FALSE(port::headless::trays()[0].options.show_menu_on_left_click);

  // The tray is already built with this item, so the new text has to reach both the item and the
  // menu entry on display; open was listed first, hence menu[0].
  ASSERT_TRUE(framework::set_menu_item_text(*open_item, "Open Orvantide · 5 waiting"));
  auto tray = framework::find_tray(running.app(), "main");
  ASSERT_TRUE(tray);
  ASSERT_TRUE(framework::set_tooltip(*tray, "Orvantide · 5 waiting"));
  EXPECT_FALSE(framework::find_tray(running.app(), "other"));
  port::headless::choose_tray_item(tray_id, "quit");
  port::headless::fire_tray_icon_event(tray_id, {port::TrayIconEventKind::double_click});
  port::headless::wait_until_idle();

  auto record = port::headless::trays()[0];
  EXPECT_EQ(record.tooltip, "Orvantide · 5 waiting");
  EXPECT_EQ(record.menu[0].text, "Open Orvantide · 5 waiting");
  EXPECT_EQ(framework::menu_item_text(*open_item), "Open Orvantide · 5 waiting");
  std::lock_guard<std::mutex> lock(seen_mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"menu quit", "icon main 1"}));
}

TEST_F(DesktopTest, SchemeRequestsAreServedOffTheUiThreadAndAnsweredLater) {
  // The handler writes these before it responds, and the test reads them only after the answer has
  // arrived. ui starts as true so that a handler that never ran couldn't pass the check.
  std::string served_on;
  bool ui = true;
  std::string label;
  framework::Builder builder = framework::make_builder();
  framework::Plugin pages;
  pages.name = "pages";
  pages.uri_schemes.push_back({"ovpage", [&](framework::SchemeContext& context, port::SchemeRequest request,
                                             port::SchemeResponder respond) {
                                 served_on = base::current_thread_name();
                                 ui = port::on_ui_thread();
                                 label = context.webview_label;
                                 respond(port::SchemeResponse{200, {{"content-type", "text/html"}}, request.uri});
                               }});
  // Returns without using its responder, so the 500 checked below has to come from outside the
  // handler.
  pages.uri_schemes.push_back({"silent", [](framework::SchemeContext&, port::SchemeRequest, port::SchemeResponder) {}});
  framework::add_plugin(builder, pages);
  RunningApp running(std::move(builder), context_with({window_named("main")}));

  std::optional<port::SchemeResponse> page, silent;
  std::mutex answers;
  port::headless::request_scheme("ovpage", {"GET", "ovpage://localhost/abc", {}, "", running.window("main")},
                                 [&](port::SchemeResponse response) {
                                   std::lock_guard<std::mutex> lock(answers);
                                   page = response;
                                 });
  port::headless::request_scheme("silent", {"GET", "silent://localhost/", {}, "", 0}, [&](port::SchemeResponse response) {
    std::lock_guard<std::mutex> lock(answers);
    silent = response;
  });
  // The lock is taken anew on each look, so the callbacks can store their answers between looks.
  ASSERT_TRUE(port::headless::wait_for([&] {
    std::lock_guard<std::mutex> lock(answers);
    return page && silent;
  }));
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "ovpage://localhost/abc");
  EXPECT_EQ(served_on, "async-blocking");
  EXPECT_FALSE(ui);
  EXPECT_EQ(label, "main");
  EXPECT_EQ(silent->status, 500);  // a handler that never answers fails the load
  // The page store's origin counts as the program's own.
  EXPECT_EQ(running.invoke("main", "anything", {}, "ovpage://localhost/abc")["value"], "Command anything not found");
}

TEST_F(DesktopTest, NativeWebviewWorkRunsOnTheUiThreadWithTheWindowsHandle) {
  RunningApp running(framework::make_builder(), context_with({window_named("main")}));
  std::atomic<port::WindowId> seen{0};
  std::atomic<bool> on_ui{false};
  ASSERT_TRUE(framework::with_native_webview(*framework::find_window(running.app(), "main"), [&](port::WindowId id) {
    on_ui = port::on_ui_thread();
    seen = id;
  }));
  port::headless::wait_until_idle();
  EXPECT_EQ(seen.load(), running.window("main"));
  EXPECT_TRUE(on_ui.load());
  // A Window can be put together for a label that doesn't exist; the call reports that as a
  // failure.
  EXPECT_FALSE(framework::with_native_webview(framework::Window{running.app(), "gone"}, [](port::WindowId) {}).ok());
}

}  // namespace
