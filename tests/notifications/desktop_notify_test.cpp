// desktop_notify through the dispatcher: the preference gate, the hand-off to
// the toast, the toast's clicks with their records and events, and a refused
// toast.
#include <gtest/gtest.h>

#include "framework/state.h"
#include "main/links.h"
#include "main/prefs.h"
#include "main/shell_harness.h"
#include "notifications/toast_content.h"
#include "port/headless/control.h"

namespace {

using port::headless::Script;

// Runs a shell with a main window and a second one named "other", which lets tests check that
// click events reach main alone. The preferences and pending links are shared with the app through
// pointers, so a test can still read them while the app runs. Both are declared before `shell`, so
// they exist when it is built and outlive it on destruction.
struct Notifying {
  std::shared_ptr<shell::ShellPrefsState> prefs = shell::load_shell_prefs(std::nullopt);
  std::shared_ptr<shell::Pending> pending = std::make_shared<shell::Pending>();
  std::optional<shell_testing::ShellApp> shell;

  explicit Notifying(bool notifications = true, std::function<void(Script &)> script = {}) {
    // Set before the shell is built, so the app never runs with another value of this preference.
    prefs->prefs.lock()->notifications = notifications;
    shell_testing::ShellSetup setup;
    setup.run_setup = false;
    setup.windows.push_back(framework_testing::window_named("other"));
    // The lambda keeps `this`, so a Notifying must stay at its address for as long as the builder
    // hook may run.
    setup.before_build = [this](framework::Builder &builder) {
      framework::register_state(builder, prefs);
      framework::register_state(builder, pending);
    };
    shell.emplace(setup, [script](shell_testing::ShellApp &, Script &s) {
      // The default script is an empty std::function, and calling one throws
      // std::bad_function_call.
      if (script) script(s);
    });
  }

  base::Json notify(base::Json note) { return shell->invoke("main", "desktop_notify", {{"note", std::move(note)}}); }

  // Waits for the toast thread to show `count` toasts.
  std::vector<port::Toast> toasts(std::size_t count) {
    // A timeout is recorded as a failure but doesn't stop the test, and more than `count` toasts
    // also end the wait. Callers therefore assert the exact size before they index the list.
    EXPECT_TRUE(port::headless::wait_for([&] { return port::headless::toasts().size() >= count; }));
    return port::headless::toasts();
  }

  // The raw texts of the click events the dashboard got, keys in the order
  // sent.
  std::vector<std::string> click_events() {
    std::vector<std::string> texts;
    auto record = port::headless::window(shell->window("main"));
    for (const auto &text : record->page_messages) {
      if (text.find("notify://") != std::string::npos) texts.push_back(text);
    }
    return texts;
  }
};

// The reply is the same whether a toast follows, the preference is off or the show fails later, so
// tests must look at toasts and records to tell these apart.
const base::Json kOk = {{"ok", true}, {"value", nullptr}};

// Both the empty title and the route without a leading slash are refusable; the title is checked
// first, so its message is the one expected.
base::Json invalid_note() { return {{"tag", ""}, {"title", ""}, {"route", "today"}}; }

TEST(DesktopNotifyTest, NotificationsOffAnswersNullEvenForAnInvalidNote) {
  {
    // The block ends this shell before the second one starts, so the two never run side by side.
    Notifying off(false);
    shell_testing::JournalTap tap;
    // The preference sits between decoding and validation: a readable note with bad contents gets
    // a plain success here, while one that lacks a field fails even with notifications off.
    EXPECT_EQ(off.notify(invalid_note()), kOk);
    // A note that can't be read is refused before the preference is looked at.
    EXPECT_EQ(off.notify({{"title", "T"}}), (base::Json{{"ok", false},
                                                        {"value",
                                                         "invalid args `note` for command "
                                                         "`desktop_notify`: missing field `tag`"}}));
    // Toasts are shown after the command has answered, so an absence proves something only once
    // all work has settled.
    EXPECT_TRUE(port::headless::wait_until_idle());
    EXPECT_TRUE(port::headless::toasts().empty());
    EXPECT_TRUE(tap.kinds({"notify.failed", "notify.clicked"}).empty());
  }
  Notifying on(true);
  EXPECT_EQ(on.notify(invalid_note()), (base::Json{{"ok", false}, {"value", "a notification needs a title"}}));
}

TEST(DesktopNotifyTest, AnAcceptedNoteBecomesOneToast) {
  Notifying shell;
  // The tag has spaces around it to show that it is trimmed before it is hashed into the toast's
  // tag.
  base::Json note = {{"tag", " chat-1 "},
                     {"title", "New <message>"},
                     {"body", "From Ann"},
                     {"route", "/chat?id=1&x=2"},
                     {"actions", base::Json::array({{{"id", "reply"}, {"label", "Reply"}}})},
                     {"data", {{"b", "2"}, {"A", "1"}}}};
  EXPECT_EQ(shell.notify(note), kOk);
  auto toasts = shell.toasts(1);
  ASSERT_EQ(toasts.size(), 1u);
  const port::Toast &toast = toasts[0];
  EXPECT_EQ(toast.tag, notifications::toast_tag("chat-1"));
  EXPECT_EQ(toast.group, "orvantide");
  EXPECT_EQ(toast.title, "New <message>");
  EXPECT_EQ(toast.body, "From Ann");
  // The route's leading slash gives way to the scheme. The URI field holds a bare "&", while the
  // same URI inside the XML document must carry "&amp;".
  EXPECT_EQ(toast.launch_uri, "orvantide://chat?id=1&x=2");
  ASSERT_EQ(toast.buttons.size(), 1u);
  EXPECT_EQ(toast.buttons[0].id, "reply");
  EXPECT_NE(toast.document.find("launch=\"orvantide://chat?id=1&amp;x=2\""), std::string::npos);
  EXPECT_NE(toast.document.find("<text>New &lt;message&gt;</text>"), std::string::npos);
  EXPECT_FALSE(toast.notifier_id.empty());
}

TEST(DesktopNotifyTest, ARefusedToastIsRecordedOnceAndNothingFollows) {
  // The failure strikes on the toast thread after the command has answered, so the reply below is
  // still a success.
  Notifying shell(true, [](Script &s) { s.failures["show_toast"] = "no notifier"; });
  shell_testing::JournalTap tap;
  EXPECT_EQ(shell.notify({{"tag", "t"}, {"title", "T"}, {"route", "/"}}), kOk);
  ASSERT_TRUE(tap.wait_for("notify.failed"));
  // Waiting on after the first record gives a second record or a stray event time to appear before
  // the counts are checked.
  EXPECT_TRUE(port::headless::wait_until_idle());
  auto failed = tap.of_kind("notify.failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["code"], "show");
  EXPECT_TRUE(port::headless::toasts().empty());
  EXPECT_TRUE(shell.click_events().empty());
}

// One activation of a fresh toast: what is recorded, sent and done to the main
// window.
struct ActivationCase {
  std::string name;
  std::string route;
  // What the click hands over: a button's id, the launch URI for a body click, or nothing when the
  // toast has no launch.
  std::string arguments;
  std::vector<std::string> records;  // the click kinds of notify.clicked
  std::string event;                 // empty: none
  std::string action_json;           // the payload's action
  bool window_forward;
};

TEST(ToastActivationTest, Table) {
  // The route decides whether a toast has a launch URI: "/chat" gives one, while the space in "/a
  // b" prevents it. Without a launch, arguments that match no button count as a body click; with
  // one, they are ignored.
  const ActivationCase cases[] = {
      {"button on a toast with launch", "/chat", "reply", {"action"}, "notify://action", "\"reply\"", false},
      {"button on a toast without launch", "/a b", "later", {"action"}, "notify://action", "\"later\"", false},
      {"body of a toast without launch", "/a b", "", {"open"}, "notify://open", "null", true},
      {"body of a toast with launch", "/chat", "orvantide://chat", {}, "", "", false},
      {"unknown arguments without launch", "/a b", "nope", {"open"}, "notify://open", "null", true},
      {"unknown arguments with launch", "/chat", "nope", {}, "", "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh shell for each case keeps its toast at index 0 and its records apart from those of
    // earlier cases.
    Notifying shell;
    shell_testing::JournalTap tap;
    // The buttons use the [id, label] array form here. The data has "z" before "Z" so that the
    // payload's sorted order can be told from the order given.
    base::Json note = {
        {"tag", "t1"},
        {"title", "T"},
        {"route", c.route},
        {"actions", base::Json::array({base::Json::array({"reply", "Reply"}), base::Json::array({"later", "Later"})})},
        {"data", {{"z", "last"}, {"Z", "first"}}}};
    ASSERT_EQ(shell.notify(note), kOk);
    ASSERT_EQ(shell.toasts(1).size(), 1u);
    // The main window starts hidden, so bringing it forward shows.
    (void)framework::hide(*framework::find_window(shell.shell->app(), "main"));
    EXPECT_TRUE(port::headless::wait_until_idle());
    ASSERT_TRUE(port::headless::activate_toast(0, c.arguments));
    EXPECT_TRUE(port::headless::wait_until_idle());

    std::vector<std::string> kinds;
    for (const auto &record : tap.of_kind("notify.clicked")) kinds.push_back(record["click_kind"]);
    EXPECT_EQ(kinds, c.records);
    auto events = shell.click_events();
    if (c.event.empty()) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      // Compared as raw text, so key order counts: tag, route, action, data, with "Z" (0x5A)
      // before "z" (0x7A) inside data. The route is pasted in unescaped, so table routes must not
      // need JSON escapes.
      EXPECT_EQ(events[0], "{\"event\":\"" + c.event + "\",\"payload\":{\"tag\":\"t1\",\"route\":\"" + c.route +
                               "\",\"action\":" + c.action_json + ",\"data\":{\"Z\":\"first\",\"z\":\"last\"}}}");
    }
    EXPECT_EQ(port::headless::window(shell.shell->window("main"))->visible, c.window_forward);
    auto other = port::headless::window(shell.shell->window("other"));
    for (const auto &text : other->page_messages) EXPECT_EQ(text.find("notify://"), std::string::npos);
  }
}

TEST(ToastActivationTest, ABodyClickTheDesktopDoesNotOpenArrivesAsALink) {
  // With this off, the click's launch URI comes back to the app instead of being opened by the
  // desktop.
  Notifying shell(true, [](Script &s) { s.desktop_opens_toast_launch = false; });
  shell_testing::JournalTap tap;
  ASSERT_EQ(shell.notify({{"tag", "t"}, {"title", "T"}, {"route", "/join/abc"}}), kOk);
  auto toasts = shell.toasts(1);
  ASSERT_EQ(toasts.size(), 1u);
  // Dereferencing is fine because "/join/abc" has no white space and so gets a launch URI.
  ASSERT_TRUE(port::headless::activate_toast(0, *toasts[0].launch_uri));
  EXPECT_TRUE(port::headless::wait_until_idle());
  EXPECT_EQ(shell::take_links(*shell.pending), std::vector<std::string>{"orvantide://join/abc"});
  EXPECT_TRUE(tap.of_kind("notify.clicked").empty());
  EXPECT_EQ(shell.shell->events_named("main", "links://open").size(), 1u);
}

}  // namespace
