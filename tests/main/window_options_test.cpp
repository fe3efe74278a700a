// Every setting of a configured window reaches the framework's window, and the desktop
// port where the port acts on it: each row sets one field of the definition to a value
// other than its default and looks for it on both sides.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

#include "config/window_spec.h"
#include "framework/harness.h"
#include "main/app_context_conversion.h"
#include "port/event_loop.h"
#include "port/headless/control.h"

namespace shell {
namespace {

using config::WindowSpec;
using framework::WindowOptions;
using port::headless::WindowRecord;

// What the port recorded for the window under test; none when it made none.
using Made = std::optional<WindowRecord>;

// Checks that a configured window's settings survive the conversion to framework options and,
// where a row says so, show in the window the headless desktop records. A row changes the default
// definition through `set`; `in_framework` then looks for the change in the converted options, and
// `in_port` in the recorded window, given the owner window's id for the parent row. Both must be
// false for the defaults, or a lost setting would pass. `make_windows` starts an app with an owner
// and the window under test and copies the record out before the app ends.
struct FieldCase {
  // Names the row in failure messages; a setting with two rows carries a suffix such as `(on)`.
  const char* field;
  std::function<void(WindowSpec&)> set;
  std::function<bool(const WindowOptions&)> in_framework;
  // None: the desktop port has no use for the setting.
  std::function<bool(const Made&, port::WindowId owner)> in_port;
};

// A second window, made alongside the one under test so that the parent row has a real window to
// name.
constexpr const char* kOwner = "owner";
// Sixteen different bytes, so that a reordered or shortened copy compares unequal.
constexpr std::array<std::uint8_t, 16> kStoreId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::vector<FieldCase> field_cases() {
  using S = WindowSpec&;
  using O = const WindowOptions&;
  using M = const Made&;
  using W = port::WindowId;
  // An empty last function marks a row checked on the framework's side only. The port predicates
  // begin with `m &&`, so a window that wasn't made fails them; `create` is the exception, as
  // there the missing window is what is looked for.
  return {
      {"label", [](S s) { s.label = "other"; }, [](O o) { return o.label == "other"; }, {}},
      {"create", [](S s) { s.create = false; }, [](O o) { return !o.create; }, [](M m, W) { return !m; }},
      {"url", [](S s) { s.url = {config::WindowUrl::Kind::external, "https://example.com/start"}; },
       [](O o) { return o.url == "https://example.com/start"; },
       [](M m, W) { return m && m->webview.url == "https://example.com/start"; }},
      {"user_agent", [](S s) { s.user_agent = "Probe/1"; }, [](O o) { return o.user_agent == "Probe/1"; },
       [](M m, W) { return m && m->webview.user_agent == "Probe/1"; }},
      {"drag_drop_enabled", [](S s) { s.drag_drop_enabled = false; }, [](O o) { return !o.drag_drop_enabled; },
       [](M m, W) { return m && !m->webview.drag_drop_enabled; }},
      {"center", [](S s) { s.center = true; }, [](O o) { return o.center; },
       [](M m, W) { return m && m->window.center; }},
      {"x", [](S s) { s.x = 40; }, [](O o) { return o.x == 40.0; }, [](M m, W) { return m && m->window.x == 40.0; }},
      {"y", [](S s) { s.y = 50; }, [](O o) { return o.y == 50.0; }, [](M m, W) { return m && m->window.y == 50.0; }},
      {"width", [](S s) { s.width = 1000; }, [](O o) { return o.width == 1000; },
       [](M m, W) { return m && m->window.width == 1000; }},
      {"height", [](S s) { s.height = 700; }, [](O o) { return o.height == 700; },
       [](M m, W) { return m && m->window.height == 700; }},
      {"min_width", [](S s) { s.min_width = 300; }, [](O o) { return o.min_width == 300.0; },
       [](M m, W) { return m && m->window.min_width == 300.0; }},
      {"min_height", [](S s) { s.min_height = 200; }, [](O o) { return o.min_height == 200.0; },
       [](M m, W) { return m && m->window.min_height == 200.0; }},
      {"max_width", [](S s) { s.max_width = 1500; }, [](O o) { return o.max_width == 1500.0; },
       [](M m, W) { return m && m->window.max_width == 1500.0; }},
      {"max_height", [](S s) { s.max_height = 1000; }, [](O o) { return o.max_height == 1000.0; },
       [](M m, W) { return m && m->window.max_height == 1000.0; }},
      // The desktop's one monitor has a work area of 1920 by 1040 logical pixels.
      {"prevent_overflow (on)",
       [](S s) {
         // `true` has to arrive as a margin of zero by zero rather than as an unset option. The
         // limit is then the whole work area: the width comes down from 3000 to 1920, and the
         // height stays at 600, which already fits under 1040.
         s.prevent_overflow = true;
         // Without a width beyond the work area the limit would have nothing to change, and the
         // port's window would look the same with the setting lost.
         s.width = 3000;
       },
       [](O o) { return o.prevent_overflow && o.prevent_overflow->width == 0 && o.prevent_overflow->height == 0; },
       [](M m, W) { return m && m->window.width == 1920 && m->window.height == 600; }},
      {"prevent_overflow (margin)",
       [](S s) {
         // The margin comes off the work area: 1920 - 100 leaves 1820 for the width, and 1040 - 40
         // leaves 1000 for the height.
         s.prevent_overflow = config::LogicalSize{100, 40};
         s.width = 3000;
         s.height = 2000;
         s.x = 1800;
         s.y = -50;
       },
       [](O o) { return o.prevent_overflow && o.prevent_overflow->width == 100 && o.prevent_overflow->height == 40; },
       [](M m, W) {
         // The expected place leaves half the margin on each side: 50 + 1820 + 50 is 1920 across,
         // and 20 + 1000 + 20 is 1040 down.
         return m && m->window.width == 1820 && m->window.height == 1000 && m->window.x == 50.0 &&
                m->window.y == 20.0;
       }},
      {"resizable", [](S s) { s.resizable = false; }, [](O o) { return !o.resizable; },
       [](M m, W) { return m && !m->window.resizable; }},
      {"maximizable", [](S s) { s.maximizable = false; }, [](O o) { return !o.maximizable; },
       [](M m, W) { return m && !m->window.maximizable; }},
      {"minimizable", [](S s) { s.minimizable = false; }, [](O o) { return !o.minimizable; },
       [](M m, W) { return m && !m->window.minimizable; }},
      {"closable", [](S s) { s.closable = false; }, [](O o) { return !o.closable; },
       [](M m, W) { return m && !m->window.closable; }},
      {"title", [](S s) { s.title = "Probe title"; }, [](O o) { return o.title == "Probe title"; },
       [](M m, W) { return m && m->window.title == "Probe title"; }},
      {"fullscreen", [](S s) { s.fullscreen = true; }, [](O o) { return o.fullscreen; },
       [](M m, W) { return m && m->window.fullscreen; }},
      {"focus", [](S s) { s.focus = false; }, [](O o) { return !o.focus; },
       [](M m, W) { return m && !m->window.focus; }},
      {"focusable", [](S s) { s.focusable = false; }, [](O o) { return !o.focusable; },
       [](M m, W) { return m && !m->window.focusable && !m->focused; }},
      {"transparent", [](S s) { s.transparent = true; }, [](O o) { return o.transparent; },
       [](M m, W) { return m && m->window.transparent; }},
      {"maximized", [](S s) { s.maximized = true; }, [](O o) { return o.maximized; },
       [](M m, W) { return m && m->window.maximized; }},
      {"visible", [](S s) { s.visible = false; }, [](O o) { return !o.visible; },
       [](M m, W) { return m && !m->window.visible; }},
      {"decorations", [](S s) { s.decorations = false; }, [](O o) { return !o.decorations; },
       [](M m, W) { return m && !m->window.decorations; }},
      {"always_on_bottom", [](S s) { s.always_on_bottom = true; }, [](O o) { return o.always_on_bottom; },
       [](M m, W) { return m && m->window.always_on_bottom; }},
      {"always_on_top", [](S s) { s.always_on_top = true; }, [](O o) { return o.always_on_top; },
       [](M m, W) { return m && m->window.always_on_top; }},
      {"visible_on_all_workspaces", [](S s) { s.visible_on_all_workspaces = true; },
       [](O o) { return o.visible_on_all_workspaces; }, [](M m, W) { return m && m->window.visible_on_all_workspaces; }},
      {"content_protected", [](S s) { s.content_protected = true; }, [](O o) { return o.content_protected; },
       [](M m, W) { return m && m->window.content_protected; }},
      {"skip_taskbar", [](S s) { s.skip_taskbar = true; }, [](O o) { return o.skip_taskbar; },
       [](M m, W) { return m && m->window.skip_taskbar; }},
      {"window_classname", [](S s) { s.window_classname = "probe-class"; },
       [](O o) { return o.window_classname == "probe-class"; },
       [](M m, W) { return m && m->window.window_classname == "probe-class"; }},
      {"theme", [](S s) { s.theme = config::Theme::dark; }, [](O o) { return o.theme == port::Theme::dark; },
       [](M m, W) { return m && m->window.theme == port::Theme::dark; }},
      {"title_bar_style", [](S s) { s.title_bar_style = config::TitleBarStyle::overlay; },
       [](O o) { return o.title_bar_style == framework::TitleBarStyle::overlay; }, {}},
      {"traffic_light_position", [](S s) { s.traffic_light_position = config::LogicalPosition{12, 16}; },
       [](O o) { return o.traffic_light_position && o.traffic_light_position->x == 12 && o.traffic_light_position->y == 16; },
       {}},
      {"hidden_title", [](S s) { s.hidden_title = true; }, [](O o) { return o.hidden_title; }, {}},
      {"accept_first_mouse", [](S s) { s.accept_first_mouse = true; }, [](O o) { return o.accept_first_mouse; }, {}},
      {"tabbing_identifier", [](S s) { s.tabbing_identifier = "tabs"; },
       [](O o) { return o.tabbing_identifier == "tabs"; }, {}},
      {"additional_browser_args", [](S s) { s.additional_browser_args = "--flag"; },
       [](O o) { return o.additional_browser_args == "--flag"; }, {}},
      {"shadow", [](S s) { s.shadow = false; }, [](O o) { return !o.shadow; },
       [](M m, W) { return m && !m->window.shadow; }},
      {"window_effects",
       [](S s) { s.window_effects = config::WindowEffects{{"mica", "acrylic"}, "active", 8.0, config::Colour{1, 2, 3, 4}}; },
       [](O o) {
         // This predicate runs on default options too, which may carry no effects, so the option
         // is tested before its parts are read.
         return o.window_effects && o.window_effects->effects == std::vector<std::string>{"mica", "acrylic"} &&
                o.window_effects->state == "active" && o.window_effects->radius == 8.0 &&
                o.window_effects->colour == port::Colour{1, 2, 3, 4};
       },
       {}},
      {"incognito", [](S s) { s.incognito = true; }, [](O o) { return o.incognito; },
       [](M m, W) { return m && m->webview.incognito; }},
      {"parent", [](S s) { s.parent = kOwner; }, [](O o) { return o.parent == kOwner; },
       [](M m, W owner) { return m && owner != 0 && m->window.parent == owner; }},
      {"proxy_url", [](S s) { s.proxy_url = "http://127.0.0.1:3128"; },
       [](O o) { return o.proxy_url == "http://127.0.0.1:3128"; },
       [](M m, W) { return m && m->webview.proxy_url == "http://127.0.0.1:3128"; }},
      {"zoom_hotkeys_enabled", [](S s) { s.zoom_hotkeys_enabled = true; }, [](O o) { return o.zoom_hotkeys_enabled; },
       [](M m, W) { return m && m->webview.zoom_hotkeys_enabled; }},
      {"browser_extensions_enabled", [](S s) { s.browser_extensions_enabled = true; },
       [](O o) { return o.browser_extensions_enabled; }, {}},
      {"use_https_scheme", [](S s) { s.use_https_scheme = true; }, [](O o) { return o.use_https_scheme; }, {}},
      {"devtools (on)", [](S s) { s.devtools = true; }, [](O o) { return o.devtools == true; },
       [](M m, W) { return m && m->webview.devtools; }},
      {"devtools (off)", [](S s) { s.devtools = false; }, [](O o) { return o.devtools == false; }, {}},
      {"background_colour", [](S s) { s.background_colour = config::Colour{10, 20, 30, 200}; },
       [](O o) { return o.background_colour == port::Colour{10, 20, 30, 200}; },
       [](M m, W) { return m && m->webview.background_colour == port::Colour{10, 20, 30, 200}; }},
      {"background_throttling", [](S s) { s.background_throttling = config::BackgroundThrottling::disabled; },
       [](O o) { return o.background_throttling == framework::BackgroundThrottling::disabled; }, {}},
      {"javascript_disabled", [](S s) { s.javascript_disabled = true; }, [](O o) { return o.javascript_disabled; },
       [](M m, W) { return m && m->webview.javascript_disabled; }},
      {"allow_link_preview", [](S s) { s.allow_link_preview = false; }, [](O o) { return !o.allow_link_preview; }, {}},
      {"disable_input_accessory_view", [](S s) { s.disable_input_accessory_view = true; },
       [](O o) { return o.disable_input_accessory_view; }, {}},
      {"data_directory", [](S s) { s.data_directory = "/srv/probe-data"; },
       [](O o) { return o.data_directory == "/srv/probe-data"; },
       [](M m, W) { return m && m->webview.data_directory == "/srv/probe-data"; }},
      {"data_store_identifier", [](S s) { s.data_store_identifier = kStoreId; },
       [](O o) { return o.data_store_identifier == kStoreId; }, {}},
      {"scroll_bar_style", [](S s) { s.scroll_bar_style = config::ScrollBarStyle::fluent_overlay; },
       [](O o) { return o.scroll_bar_style == framework::ScrollBarStyle::fluent_overlay; }, {}},
      {"activity_name", [](S s) { s.activity_name = "probe"; }, [](O o) { return o.activity_name == "probe"; }, {}},
      {"created_by_activity_name", [](S s) { s.created_by_activity_name = "maker"; },
       [](O o) { return o.created_by_activity_name == "maker"; }, {}},
      {"requested_by_scene_identifier", [](S s) { s.requested_by_scene_identifier = "scene"; },
       [](O o) { return o.requested_by_scene_identifier == "scene"; }, {}},
      {"general_autofill_enabled", [](S s) { s.general_autofill_enabled = false; },
       [](O o) { return !o.general_autofill_enabled; }, {}},
  };
}

struct Outcome {
  Made made;
  // 0 stands for no owner; the parent row rejects it, so a missing owner can't count as a match.
  port::WindowId owner = 0;
};

// Makes the owner window, then the window under test, on the headless desktop.
Outcome make_windows(WindowOptions options) {
  // The headless desktop is shared by the whole process, so a window left from an earlier case
  // would be taken for the one under test.
  port::headless::reset();
  WindowOptions owner = framework_testing::window_named(kOwner);
  Outcome outcome;
  {
    // The owner comes first in the list because a window whose parent doesn't exist isn't made.
    framework_testing::RunningApp app(framework::make_builder(),
                                      framework_testing::context_with({owner, std::move(options)}));
    outcome.owner = app.window(kOwner);
    // Of the two configured windows, the one that isn't the owner is the one under test. With
    // `create` off there is just the owner, and `made` stays empty. The record is copied, so it
    // outlives the app.
    for (const auto& record : port::headless::windows()) {
      if (record.id != outcome.owner) outcome.made = record;
    }
  }
  // Outside the block, so the app has ended before the desktop under it is cleared.
  port::headless::reset();
  return outcome;
}

TEST(WindowOptionsTest, EverySettingOfTheDefinitionReachesTheWindow) {
  // One run with the default definition serves as the comparison for the rows that look at the
  // port.
  const Outcome plain = make_windows(window_options(WindowSpec{}));
  // Without this window the port predicates that begin with `m &&` would be false for want of a
  // window, and checking them against the defaults would prove nothing.
  ASSERT_TRUE(plain.made);
  for (const FieldCase& row : field_cases()) {
    SCOPED_TRACE(row.field);
    WindowSpec spec;
    row.set(spec);
    // Catches a row whose value equals the default: it would change nothing, and the checks below
    // would mislead.
    ASSERT_NE(spec, WindowSpec{});
    // The row tells the setting apart from both sides' defaults.
    EXPECT_FALSE(row.in_framework(window_options(WindowSpec{})));
    // If the conversion dropped the field, the result would keep the framework's own default, so
    // the predicate has to be false for that as well.
    EXPECT_FALSE(row.in_framework(WindowOptions{}));
    const WindowOptions options = window_options(spec);
    EXPECT_TRUE(row.in_framework(options));
    if (!row.in_port) continue;
    // The same predicate on the default window: `center`, for example, must be false there before
    // its being true counts for anything.
    EXPECT_FALSE(row.in_port(plain.made, plain.owner));
    // An app is started anew for the row, and its owner may get an id other than the one in
    // `plain`, so a record is judged with the owner of its own run.
    const Outcome outcome = make_windows(options);
    EXPECT_TRUE(row.in_port(outcome.made, outcome.owner));
  }
}

TEST(WindowOptionsTest, AWindowWhoseParentIsMissingIsNotMade) {
  port::headless::reset();
  WindowOptions child = framework_testing::window_named("child");
  child.parent = "nobody";
  std::optional<base::Result<void>> made;
  // Set after `made`, so that once the test thread reads true the result is complete and visible
  // to it; `made` alone has no such guarantee across threads.
  std::atomic<bool> done{false};
  {
    // No windows are configured, so there is nothing the parent's name could match.
    framework_testing::RunningApp app(framework::make_builder(), framework_testing::context_with({}));
    // On the UI thread, where the outcome is reported rather than posted.
    ASSERT_TRUE(port::run_on_main_thread([&] {
      made = framework::create_window(app.app(), child);
      done = true;
    }));
    // Waited for inside the block: the closure uses the app and the locals by reference, so the
    // app must not end while the closure may still be due to run.
    ASSERT_TRUE(port::headless::wait_for([&] { return done.load(); }));
  }
  // The outer option is known to be set after the wait; what is tested is the result inside it,
  // which must be an error.
  ASSERT_FALSE(*made);
  EXPECT_EQ(made->error(), "the parent window `nobody` does not exist");
  EXPECT_TRUE(port::headless::windows().empty());
}

}  // namespace
}  // namespace shell
