// The service windows: opening, reusing and closing them, the texts and addresses they
// take, messages both ways through the access gate, and where their pages may go.
#include <gtest/gtest.h>

#include "access/invoke_gate.h"
#include "framework/events.h"
#include "framework/plugin.h"
#include "framework/state.h"
#include "main/handlers.h"
#include "main/shell_harness.h"
#include "port/headless/control.h"
#include "port/uri_scheme.h"
#include "quorlets/bridge_script.h"
#include "quorlets/service_site.h"
#include "quorlets/service_windows.h"

namespace {

using quorlets::NavigationVerdict;

// Both the windows' site and the gate's policy take this host; were they to differ, the gate would
// judge the service's own pages by another host.
const std::string kHost = "pages.quorlets.test";
// The gate's name for a plugin command, "plugin:<plugin>|<command>". Its refusals quote the whole
// key, while argument errors name only `post`.
const std::string kPostKey = "plugin:quorlets-engine|post";

std::string page(const std::string& path) { return "https://" + kHost + path; }

// The answer of a failed call, compared whole, so a test pins the exact error text as well as the
// failure.
base::Json rejected(const std::string& text) { return {{"ok", false}, {"value", text}}; }
const base::Json kDone = {{"ok", true}, {"value", nullptr}};

// The shell with the service windows on kHost and the access gate built for that host.
struct ServiceShell {
  // Shared with the shell as registered state, so a test reads the same object the handlers work
  // on. Declared before `shell`, it is also destroyed after it.
  std::shared_ptr<quorlets::ServiceWindows> windows = std::make_shared<quorlets::ServiceWindows>();
  std::optional<shell_testing::ShellApp> shell;

  // The host is set on the site before the shell is built, and the gate is made from the same
  // host. The state and the plugin are registered in the hook that runs before the build.
  // `prepare` lets a test change the headless script, for instance to take the tray away.
  explicit ServiceShell(const shell_testing::PrepareShell& prepare = {}) {
    windows->site.web_host = kHost;
    shell_testing::ShellSetup setup;
    setup.run_setup = false;
    access_control::PolicySettings settings;
    settings.web_host = kHost;
    auto authority = access_control::build_access_authority(port::local_origin_style(), settings);
    EXPECT_TRUE(authority) << authority.error();
    setup.gate = access_control::make_invoke_gate(*authority);
    // The hook captures `this`, so the object must stay where it was built until the shell has run
    // it.
    setup.before_build = [this](framework::Builder& builder) {
      framework::register_state(builder, windows);
      framework::Plugin plugin;
      plugin.name = quorlets::kPluginName;
      plugin.command_handler = shell::quorlets_post;
      framework::add_plugin(builder, plugin);
    };
    shell.emplace(setup, prepare);
  }

  base::Json dashboard(const std::string& command, base::Json payload = base::Json::object()) {
    return shell->invoke("main", command, std::move(payload));
  }
  base::Json open(const std::string& url, const std::string& title = "Sign in") {
    // The title doubles as the handle by which live_window finds the window, so tests that open
    // two windows must keep their titles apart.
    return dashboard("quorlets_connect_open", {{"url", url}, {"title", title}});
  }
  // A call from a page of the window, made at `url` (its current page when none).
  base::Json from_page(port::WindowId window, const std::string& key, base::Json payload,
                       std::optional<std::string> url = {}, bool top_frame = true) {
    // Goes in as a native call of the given window, so the caller's window, address and frame can
    // each be varied on their own.
    return shell->running().invoke_native(window, key, std::move(payload), std::move(url), top_frame);
  }
  std::vector<base::Json> dashboard_events(const char* name) { return shell->events_named("main", name); }
};

// The live window with this label's title, or none.
std::optional<port::headless::WindowRecord> live_window(const std::string& title) {
  // Destroyed windows stay in the records and are skipped. The result is a copy taken now: later
  // changes show only when the window is looked up again by its id. If titles repeat, the last
  // match wins.
  std::optional<port::headless::WindowRecord> found;
  for (auto& record : port::headless::windows()) {
    if (!record.destroyed && record.window.title == title) found = record;
  }
  return found;
}

// Effects add up over the whole test and match by prefix, so "create_window" counts the creation
// of any window, while "open_url " with an address narrows it to that address.
std::size_t count_effects(const std::string& prefix) {
  std::size_t count = 0;
  for (auto& effect : port::headless::effects()) count += effect.starts_with(prefix) ? 1 : 0;
  return count;
}

// Looks the window up afresh on each try, because a record is a copy and would not show a message
// that arrives later.
bool has_page_message(const std::string& title, const std::string& text) {
  return port::headless::wait_for([&] {
    auto record = live_window(title);
    return record && std::find(record->page_messages.begin(), record->page_messages.end(), text) !=
                         record->page_messages.end();
  });
}

TEST(ServiceSiteTest, NavigationTable) {
  quorlets::ServiceSite site{kHost};
  struct Case {
    std::string url;
    NavigationVerdict verdict;
  };
  for (const auto& c : std::vector<Case>{
           {page("/"), NavigationVerdict::load},
           {page("/engine?x=1#top"), NavigationVerdict::load},
           {"https://PAGES.Quorlets.test/a", NavigationVerdict::load},
           {"https://pages.quorlets.test:443/a", NavigationVerdict::load},
           {"https://pages.quorlets.test:8443/a", NavigationVerdict::system_browser},
           {"http://pages.quorlets.test/a", NavigationVerdict::system_browser},
           {"https://pages.quorlets.test.evil.test/", NavigationVerdict::system_browser},
           {"https://accounts.example.com/signin", NavigationVerdict::system_browser},
           {"https://user:pw@pages.quorlets.test/", NavigationVerdict::refuse},
           {"https://pages.quorlets.test@evil.test/", NavigationVerdict::refuse},
           {"javascript:alert(1)", NavigationVerdict::refuse},
           {"file:///etc/passwd", NavigationVerdict::refuse},
           {"about:blank", NavigationVerdict::refuse},
           {"data:text/html,hi", NavigationVerdict::refuse},
           {"ovpage://localhost/p", NavigationVerdict::refuse},
           {"mailto:a@b.test", NavigationVerdict::refuse},
           {"not a url", NavigationVerdict::refuse},
       }) {
    EXPECT_EQ(quorlets::judge_navigation(c.url, site), c.verdict) << c.url;
  }
}

// Follows one connect window from first open through reuse to close, then opens another. The id
// taken from the first record is what tells reuse from replacement, as the title changes on the
// way.
TEST(ServiceWindowsTest, ConnectOpensReusesAndCloses) {
  ServiceShell service;
  EXPECT_EQ(service.dashboard("quorlets_connect_open",
                              {{"url", page("/connect?from=desktop")}, {"title", "Sign in"}, {"steer", "pair"}}),
            kDone);
  auto opened = live_window("Sign in");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->url, page("/connect?from=desktop"));
  EXPECT_TRUE(opened->visible);
  // Being a top-frame script, the bridge is not given to frames embedded in the page.
  const auto& scripts = opened->webview.top_frame_scripts;
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), quorlets::bridge_script()), scripts.end());
  // The steer reaches the page once it has loaded.
  EXPECT_TRUE(has_page_message("Sign in", quorlets::page_message("steer", "pair")));

  // A second open reuses the window: new page, new title, brought forward.
  EXPECT_EQ(service.open(page("/connect/again"), "Sign in again"), kDone);
  // The old title is gone because the same window was renamed; a second window would have left it
  // in place.
  EXPECT_FALSE(live_window("Sign in"));
  auto reused = live_window("Sign in again");
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->id, opened->id);
  EXPECT_EQ(reused->url, page("/connect/again"));

  // The dashboard's own broadcasts are not the service's to read.
  ASSERT_TRUE(framework::emit(service.shell->app(), "zyt://state", base::Json{{"token", "secret"}}));
  // Waiting until the dashboard has the broadcast gives the next check its meaning; made sooner,
  // it could pass just because nothing had been delivered yet.
  ASSERT_TRUE(port::headless::wait_for([&] { return !service.shell->events_named("main", "zyt://state").empty(); }));
  // The one message is the steer "pair" of the first open. The second open carried no steer and
  // the broadcast added nothing.
  EXPECT_EQ(port::headless::window(opened->id)->page_messages.size(), 1u);

  EXPECT_EQ(service.dashboard("quorlets_connect_close"), kDone);
  // The command answers before the window is known to be gone, so both the destruction and the
  // event are waited for.
  EXPECT_TRUE(port::headless::wait_for([&] { return port::headless::window(opened->id)->destroyed; }));
  EXPECT_TRUE(port::headless::wait_for([&] { return service.dashboard_events(quorlets::kConnectClosedEvent).size() == 1; }));
  // Closing what is not open is no failure.
  EXPECT_EQ(service.dashboard("quorlets_connect_close"), kDone);
  // Opening again makes a new window.
  EXPECT_EQ(service.open(page("/connect"), "Third"), kDone);
  auto third = live_window("Third");
  ASSERT_TRUE(third);
  // A closed window's id is not taken up again, so the old record cannot be mistaken for the new
  // window.
  EXPECT_NE(third->id, opened->id);
}

// Starting the engine is repeatable: the first start creates a hidden window, later ones keep it,
// and only `reload` sends it back to its address. Counting effects shows what the final address
// alone could not.
TEST(ServiceWindowsTest, EngineStartsHiddenReloadsOnRequestAndStops) {
  ServiceShell service;
  EXPECT_EQ(service.dashboard("quorlets_engine_start", {{"reload", false}}), kDone);
  auto engine = live_window(quorlets::kEngineTitle);
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->url, quorlets::engine_url(service.windows->site));
  EXPECT_FALSE(engine->visible);
  // The headless port notes each navigation under the window's id, which keeps those of other
  // windows out of the count.
  const std::string navigate = "navigate " + std::to_string(engine->id);

  EXPECT_EQ(service.dashboard("quorlets_engine_start", {{"reload", false}}), kDone);
  EXPECT_EQ(count_effects(navigate), 0u);
  // Moves the page without a navigate effect, so the count of 1 below comes from the reload alone
  // and the address check proves a real return.
  port::headless::set_page_url(engine->id, page("/engine/elsewhere"));
  EXPECT_EQ(service.dashboard("quorlets_engine_start", {{"reload", true}}), kDone);
  EXPECT_EQ(count_effects(navigate), 1u);
  EXPECT_EQ(port::headless::window(engine->id)->url, quorlets::engine_url(service.windows->site));
  EXPECT_EQ(count_effects("create_window"), 2u);  // the dashboard's and the engine's

  EXPECT_EQ(service.dashboard("quorlets_engine_stop"), kDone);
  EXPECT_TRUE(port::headless::wait_for([&] { return port::headless::window(engine->id)->destroyed; }));
  EXPECT_EQ(service.dashboard("quorlets_engine_stop"), kDone);
  // The engine's end is not the connect window's.
  EXPECT_TRUE(service.dashboard_events(quorlets::kConnectClosedEvent).empty());
}

// The service windows must not keep the program alive: closing the dashboard has to take both
// down, one hidden and one visible, before the loop can end with code 0.
TEST(ServiceWindowsTest, ClosingTheDashboardClosesTheServiceWindowsAndEndsTheProgram) {
  // No tray to hide in: the dashboard's close goes ahead.
  ServiceShell service([](shell_testing::ShellApp&, port::headless::Script& script) {
    script.tray_host_present = false;
  });
  ASSERT_EQ(service.dashboard("quorlets_engine_start", {{"reload", false}}), kDone);
  ASSERT_EQ(service.open(page("/connect")), kDone);
  auto engine = live_window(quorlets::kEngineTitle);
  auto connect = live_window("Sign in");
  // Both ids are used after the close, so both records must have been found first.
  ASSERT_TRUE(engine && connect);

  port::headless::click_close(service.shell->window("main"));
  EXPECT_TRUE(port::headless::wait_for([&] {
    return port::headless::window(engine->id)->destroyed && port::headless::window(connect->id)->destroyed;
  }));
  // The loop ends some time after the windows do, and the exit code is read only then.
  EXPECT_TRUE(port::headless::wait_for([] { return !port::headless::loop_running(); }));
  EXPECT_EQ(port::headless::last_exit_code(), 0);
}

// Each refusal is checked by its full text, and the counts of windows show that a refused open
// leaves nothing behind.
TEST(ServiceWindowsTest, RefusesAddressesAndTextsOutOfBounds) {
  ServiceShell service;
  const std::string off_host = "The url must be an https page on " + kHost + ".";
  struct Case {
    base::Json payload;
    std::string text;
  };
  // The first seven rows fail on the address, the empty one included. The others have a good
  // address and break one limit each: the long one is 27 + 1 + 2048 = 2076 bytes, while the title,
  // steer and message tests go exactly one byte over 256, 4096 and 262144.
  for (const auto& c : std::vector<Case>{
           {{{"url", "http://" + kHost + "/connect"}, {"title", "t"}}, off_host},
           {{{"url", "https://accounts.example.com/"}, {"title", "t"}}, off_host},
           {{{"url", "https://" + kHost + ":8443/"}, {"title", "t"}}, off_host},
           {{{"url", "https://me@" + kHost + "/"}, {"title", "t"}}, off_host},
           {{{"url", "https://" + kHost + ".evil.test/"}, {"title", "t"}}, off_host},
           {{{"url", "javascript:alert(1)"}, {"title", "t"}}, off_host},
           {{{"url", ""}, {"title", "t"}}, off_host},
           {{{"url", page("/" + std::string(2048, 'a'))}, {"title", "t"}}, "The url is longer than 2048 bytes."},
           {{{"url", page("/")}, {"title", "two\nlines"}}, "The title must be one line of text."},
           {{{"url", page("/")}, {"title", std::string(257, 't')}}, "The title is longer than 256 bytes."},
           {{{"url", page("/")}, {"title", "t"}, {"steer", std::string(4097, 's')}},
            "The steer is longer than 4096 bytes."},
       }) {
    EXPECT_EQ(service.dashboard("quorlets_connect_open", c.payload), rejected(c.text)) << c.payload;
  }
  EXPECT_EQ(count_effects("create_window"), 1u);  // the dashboard's only

  // Nothing has started the engine yet, so even a short message is refused.
  EXPECT_EQ(service.dashboard("quorlets_engine_send", {{"message", "hi"}}), rejected(quorlets::kEngineNotOpen));
  // With the engine open, the size is the only thing left to refuse in the next call.
  ASSERT_EQ(service.dashboard("quorlets_engine_start", {{"reload", false}}), kDone);
  EXPECT_EQ(service.dashboard("quorlets_engine_send", {{"message", std::string(262145, 'm')}}),
            rejected("The message is longer than 262144 bytes."));
}

// Covers both directions. The dashboard's text reaches the engine page as a page message; a page's
// post reaches the dashboard as an event, whose name depends on the window that sent it.
TEST(ServiceWindowsTest, MessagesPassBetweenTheEnginePageAndTheDashboard) {
  ServiceShell service;
  ASSERT_EQ(service.dashboard("quorlets_engine_start", {{"reload", false}}), kDone);
  auto engine = live_window(quorlets::kEngineTitle);
  ASSERT_TRUE(engine);

  // The message is opaque text: the JSON inside is handed over as written, not parsed.
  EXPECT_EQ(service.dashboard("quorlets_engine_send", {{"message", "{\"op\":\"hello\"}"}}), kDone);
  EXPECT_TRUE(has_page_message(quorlets::kEngineTitle, quorlets::page_message("message", "{\"op\":\"hello\"}")));

  EXPECT_EQ(service.from_page(engine->id, kPostKey, {{"message", "ready"}}), kDone);
  EXPECT_TRUE(port::headless::wait_for([&] { return service.dashboard_events(quorlets::kEngineEvent).size() == 1; }));
  EXPECT_EQ(service.dashboard_events(quorlets::kEngineEvent)[0]["payload"], (base::Json{{"message", "ready"}}));

  ASSERT_EQ(service.open(page("/connect")), kDone);
  auto connect = live_window("Sign in");
  ASSERT_TRUE(connect);
  EXPECT_EQ(service.from_page(connect->id, kPostKey, {{"message", "linked"}}), kDone);
  // The same command from the connect window arrives as a different event, so the dashboard can
  // tell the two sources apart.
  EXPECT_TRUE(port::headless::wait_for([&] { return service.dashboard_events(quorlets::kPageEvent).size() == 1; }));
  EXPECT_EQ(service.dashboard_events(quorlets::kPageEvent)[0]["payload"], (base::Json{{"message", "linked"}}));

  // A number is not turned into text; the argument's type is checked before anything is sent on.
  EXPECT_EQ(service.from_page(engine->id, kPostKey, {{"message", 5}}),
            rejected("invalid args `message` for command `post`: expected a text"));
  EXPECT_EQ(service.from_page(engine->id, kPostKey, {{"message", std::string(262145, 'm')}}),
            rejected("The message is longer than 262144 bytes."));

  // Once the engine's page is not the service's, the dashboard's message is not handed over.
  port::headless::set_page_url(engine->id, "https://elsewhere.test/");
  // The window is still open, so the answer differs from kEngineNotOpen: what counts here is the
  // page now in it.
  EXPECT_EQ(service.dashboard("quorlets_engine_send", {{"message", "late"}}), rejected(quorlets::kNotServicePage));
}

// A post needs three things at once: one of the two service windows, a page on the service's own
// origin, and the top frame. Each group of calls takes one of them away.
TEST(ServiceWindowsTest, TheGateAdmitsPostOnlyFromTheServicePagesOfTheTwoWindows) {
  ServiceShell service;
  ASSERT_EQ(service.dashboard("quorlets_engine_start", {{"reload", false}}), kDone);
  auto engine = live_window(quorlets::kEngineTitle);
  ASSERT_TRUE(engine);
  const base::Json refused = rejected("Command " + kPostKey + " not allowed by ACL");
  const base::Json message = {{"message", "x"}};

  // The dashboard may run its own commands but not this one, which belongs to the service's pages.
  EXPECT_EQ(service.shell->invoke("main", kPostKey, message), refused);
  // The first element is spelled as a std::string because a braced list in a range-for needs
  // elements of one type.
  for (const std::string& url : {std::string("https://accounts.example.com/signin"), "http://" + kHost + "/engine",
                                 "https://" + kHost + ":8443/engine"}) {
    // The window is the engine's each time and its current page is a good one; only the address
    // the call is made from is wrong, and that alone gets it refused.
    EXPECT_EQ(service.from_page(engine->id, kPostKey, message, url), refused) << url;
  }
  // Here window and page are right. The text differs from the gate's usual refusal, so this check
  // can be told from the list of allowed commands.
  EXPECT_EQ(service.from_page(engine->id, kPostKey, message, {}, /*top_frame=*/false),
            rejected("IPC calls are only taken from the top frame of a window"));
  // Nothing else is reachable from the service's pages: not the dashboard's commands, not
  // the framework's.
  EXPECT_EQ(service.from_page(engine->id, "links_take", base::Json::object()),
            rejected("Command links_take not allowed by ACL"));
  EXPECT_EQ(service.from_page(engine->id, "plugin:event|listen", {{"event", "zyt://state"}}),
            rejected("Command plugin:event|listen not allowed by ACL"));
  // None of the refused posts turned into an event for the dashboard.
  EXPECT_TRUE(service.dashboard_events(quorlets::kEngineEvent).empty());
}

// Checks in a live window what the navigation table checks as a function: the answer given to the
// web view and, separately, whether the system browser was asked.
TEST(ServiceWindowsTest, PagesStayOnTheServiceAndOpenNoWindows) {
  ServiceShell service;
  ASSERT_EQ(service.open(page("/connect")), kDone);
  auto connect = live_window("Sign in");
  ASSERT_TRUE(connect);
  struct Case {
    std::string url;
    bool loads;
    bool to_browser;
  };
  // Not loading has two forms: handed to the browser, or dropped altogether. No row has both flags
  // set.
  for (const auto& c : std::vector<Case>{
           {page("/connect/step2"), true, false},
           {"https://accounts.example.com/signin", false, true},
           {"http://" + kHost + "/", false, true},
           {"javascript:alert(1)", false, false},
           {"file:///etc/passwd", false, false},
       }) {
    // A fresh answer for each row, so the wait cannot be met by the previous row's value.
    port::headless::Answer<bool> answer;
    port::headless::request_navigation(connect->id, c.url, answer.callback());
    ASSERT_TRUE(port::headless::wait_for([&] { return answer.value().has_value(); })) << c.url;
    EXPECT_EQ(*answer.value(), c.loads) << c.url;
    // The zero matters as much as the one: a loaded page must not open in the browser as well, and
    // a refused address must not reach it.
    EXPECT_EQ(count_effects("open_url " + c.url), c.to_browser ? 1u : 0u) << c.url;
  }

  port::headless::Answer<bool> answer;
  port::headless::request_new_window(connect->id, "https://help.example.com/", answer.callback());
  ASSERT_TRUE(port::headless::wait_for([&] { return answer.value().has_value(); }));
  // The answer is no for both kinds of address, since no second window is ever granted here; they
  // differ only in where the page goes instead.
  EXPECT_FALSE(*answer.value());
  EXPECT_EQ(count_effects("open_url https://help.example.com/"), 1u);
  // The service's own page asked for in a new window loads in this one.
  answer.reset();
  // Without the reset above, the old answer would satisfy the next wait at once.
  port::headless::request_new_window(connect->id, page("/help"), answer.callback());
  ASSERT_TRUE(port::headless::wait_for([&] { return answer.value().has_value(); }));
  EXPECT_FALSE(*answer.value());
  // The load in the existing window is polled for, as it need not be done when the answer arrives.
  EXPECT_TRUE(port::headless::wait_for([&] { return port::headless::window(connect->id)->url == page("/help"); }));
  EXPECT_EQ(count_effects("open_url " + page("/help")), 0u);
}

}  // namespace
