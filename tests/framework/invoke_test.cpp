// The invoke path: routing, the access gate, the top-frame rule, the thread commands run
// on, and the one reply every call gets.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/fatal.h"
#include "base/thread.h"
#include "framework/harness.h"
#include "framework/plugin.h"
#include "framework/pools.h"
#include "port/event_loop.h"

namespace {

using framework::Invoke;
using framework_testing::RunningApp;
using framework_testing::context_with;
using framework_testing::window_named;

const std::string kPage = "ovapp://localhost/index.html";

// What handlers saw, for the test to read.
struct Seen {
  // Handlers write from the application's threads while the test reads from its own, so both sides
  // take this lock. calls grows with each call; the other fields hold just the latest one.
  std::mutex mutex;
  std::vector<std::string> calls;  // "<who> <command>"
  std::string caller_url;
  std::string thread_name;
  bool on_ui_thread = true;

  // Has to be called on the thread the handler runs on, since it records the name and kind of the
  // current thread.
  void add(const std::string& who, const Invoke& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(who + " " + call.command);
    caller_url = call.caller_url;
    thread_name = base::current_thread_name();
    on_ui_thread = port::on_ui_thread();
  }
};

framework::Plugin echo_plugin(const std::string& name, std::shared_ptr<Seen> seen) {
  framework::Plugin plugin;
  plugin.name = name;
  // Returning false says the command isn't known here, which the page sees as a not found reply;
  // unknown is left out of the record too. The shared pointer keeps Seen alive for as long as the
  // handler exists.
  plugin.command_handler = [name, seen](Invoke& call) {
    if (call.command == "unknown") return false;
    seen->add(name, call);
    call.reply.resolve(base::Json{{"plugin", name}, {"command", call.command}});
    return true;
  };
  return plugin;
}

class InvokeTest : public ::testing::Test {
 protected:
  void SetUp() override { port::headless::reset(); }

  // An application with plugins "alpha" and "beta" (beta without a handler) and a
  // dispatcher that knows "known", "quick", "twice", "throws", "drops" and "later". Both
  // alpha's and the dispatcher's "quick" never block.
  std::unique_ptr<RunningApp> start(framework::InvokeGate gate = {}) {
    framework::Builder builder = framework::make_builder();
    // Handed to both alpha and the dispatcher below. It gets the command without its plugin
    // prefix, so plugin:alpha|quick matches as quick.
    auto quick = [](std::string_view command) { return command == "quick"; };
    framework::Plugin alpha = echo_plugin("alpha", seen);
    alpha.never_blocks = quick;
    framework::add_plugin(builder, alpha);
    framework::Plugin beta;
    beta.name = "beta";
    framework::add_plugin(builder, beta);
    auto seen_here = seen;
    framework::set_command_handler(builder, [seen_here](Invoke& call) {
      if (call.command == "known" || call.command == "quick") {
        seen_here->add("app", call);
        call.reply.resolve(call.key);
        return true;
      }
      if (call.command == "twice") {
        call.reply.resolve("first");
        call.reply.resolve("second");
        call.reply.reject("third");
        return true;
      }
      if (call.command == "ordered") {
        // available comes before status in the alphabet, so a serializer that sorted its keys
        // would give a different text.
        base::OrderedJson value;
        value["status"] = "ok";
        value["available"] = true;
        call.reply.resolve_ordered(std::move(value));
        return true;
      }
      if (call.command == "throws") throw std::runtime_error("handler broke");
      if (call.command == "drops") return true;  // takes the call and forgets it
      if (call.command == "later") {
        // The answer is given after the handler has returned, so the call is moved to shared
        // storage that the task holds. From here on moved has to be used, as call has been moved
        // from.
        auto moved = std::make_shared<Invoke>(std::move(call));
        (void)framework::spawn_async(moved->app, [moved, seen_here] {
          seen_here->add("task", *moved);
          moved->reply.resolve("done later");
        });
        return true;
      }
      return false;
    }, quick);
    auto context = context_with({window_named("main")});
    // An empty gate leaves the default rule in force: the dispatcher's commands, from the
    // program's own pages.
    context.gate = std::move(gate);
    context.asset_handler = [](framework::SchemeContext&, port::SchemeRequest, port::SchemeResponder respond) {
      respond(port::SchemeResponse{200, {}, "<html></html>"});
    };
    return std::make_unique<RunningApp>(std::move(builder), std::move(context));
  }

  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

// Plugin calls are refused without a gate, so tests that need them start with this one.
framework::GateDecision admit_all(const framework::GateRequest&) {
  framework::GateDecision decision;
  decision.admitted = true;
  return decision;
}

// The key is split at the first bar only: plugin:alpha|a|b goes to alpha as the command a|b.
// Plugin names are matched by case, so Alpha isn't alpha. A plugin without a handler, a missing
// plugin and a key without a bar all give the same not found text, with the whole key in it.
TEST_F(InvokeTest, RoutesPluginCallsToTheirPluginAndPlainCallsToTheDispatcher) {
  auto running = start(admit_all);
  struct Case {
    std::string key;
    bool ok;
    base::Json value;
  };
  std::vector<Case> cases = {
      {"plugin:alpha|ping", true, {{"plugin", "alpha"}, {"command", "ping"}}},
      {"plugin:alpha|a|b", true, {{"plugin", "alpha"}, {"command", "a|b"}}},
      {"known", true, "known"},
      {"plugin:alpha|unknown", false, "Command plugin:alpha|unknown not found"},
      {"plugin:beta|ping", false, "Command plugin:beta|ping not found"},
      {"plugin:gamma|ping", false, "Command plugin:gamma|ping not found"},
      {"plugin:alpha", false, "Command plugin:alpha not found"},
      {"nothing_here", false, "Command nothing_here not found"},
      {"plugin:Alpha|ping", false, "Command plugin:Alpha|ping not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    base::Json reply = running->invoke("main", c.key, base::Json::object(), kPage);
    EXPECT_EQ(reply["ok"], c.ok);
    EXPECT_EQ(reply["value"], c.value);
  }
  std::lock_guard<std::mutex> lock(seen->mutex);
  EXPECT_EQ(seen->calls, (std::vector<std::string>{"alpha ping", "alpha a|b", "app known"}));
}

TEST_F(InvokeTest, EveryCallGetsExactlyOneReply) {
  std::vector<std::string> fatal_messages;
  std::mutex fatal_mutex;
  auto previous = base::set_fatal_hook([&](const base::FatalError& error) {
    std::lock_guard<std::mutex> lock(fatal_mutex);
    fatal_messages.push_back(error.message);
  });
  auto running = start();
  EXPECT_EQ(running->invoke("main", "twice", {}, kPage)["value"], "first");
  base::Json thrown = running->invoke("main", "throws", {}, kPage);
  EXPECT_EQ(thrown["ok"], false);
  EXPECT_EQ(thrown["value"], "Command throws failed with an internal error");
  EXPECT_EQ(running->invoke("main", "drops", {}, kPage)["value"], "Command drops did not answer");
  EXPECT_EQ(running->invoke("main", "later", {}, kPage)["value"], "done later");
  // A request whose bytes payload is not base64 is answered with the reason.
  running->send_raw("main", R"({"id": 7, "cmd": "known", "bytes": "***"})");
  // A text that is no request at all carries no id to answer.
  running->send_raw("main", "not json");
  // Four calls above were answered, twice counting once, and the one with id 7 makes five; the
  // last text adds none. Going idle afterwards gives a surplus reply time to show up before the
  // count is checked.
  port::headless::wait_for([&] { return running->replies("main").size() == 5; });
  port::headless::wait_until_idle();
  auto replies = running->replies("main");
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[4], R"({"id":7,"ok":false,"value":"invalid IPC request: bad_bytes"})");
  base::set_fatal_hook(previous);
  EXPECT_EQ(fatal_messages, (std::vector<std::string>{"handler broke"}));
}

TEST_F(InvokeTest, OrderedRepliesReachThePageInTheirDeclaredKeyOrder) {
  auto running = start();
  running->invoke("main", "ordered", {}, kPage);
  // The raw texts are read because invoke returns a parsed value, which doesn't show the order on
  // the wire.
  auto replies = running->replies("main");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find(R"("value":{"status":"ok","available":true})"), std::string::npos) << replies[0];
}

TEST_F(InvokeTest, CommandsRunOnIpcWorkersWithTheWebviewsUrl) {
  auto running = start();
  // The page navigated on its own: the URL the webview reports is the one that counts.
  port::headless::set_page_url(running->window("main"), "ovapp://localhost/settings.html");
  port::headless::wait_until_idle();
  // No address is passed, so the call goes out with the webview's current one, settings.html.
  EXPECT_EQ(running->invoke("main", "known")["ok"], true);
  std::lock_guard<std::mutex> lock(seen->mutex);
  EXPECT_EQ(seen->caller_url, "ovapp://localhost/settings.html");
  EXPECT_EQ(seen->thread_name, "ipc-worker");
  EXPECT_FALSE(seen->on_ui_thread);
}

TEST_F(InvokeTest, CommandsThatNeverBlockRunWhereTheCallIsDelivered) {
  auto running = start(admit_all);
  struct Case {
    std::string key;
    std::size_t payload_bytes;
    bool on_ui_thread;
  };
  // A long request is read on a worker whatever it asks for, so that reading it can't
  // hold the window up.
  const Case cases[] = {
      {"plugin:alpha|quick", 0, true},   {"quick", 0, true},
      {"plugin:alpha|ping", 0, false},   {"known", 0, false},
      {"plugin:alpha|quick", 200 * 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.payload_bytes));
    // 200 * 1024 is 204800 bytes of text, enough to send even quick to a worker; with 0 the same
    // command runs on the UI thread.
    base::Json payload{{"text", std::string(c.payload_bytes, 'a')}};
    EXPECT_EQ(running->invoke("main", c.key, payload, kPage)["ok"], true);
    // Released at the end of each round: the next call's handler takes the same mutex and couldn't
    // answer while it was held.
    std::lock_guard<std::mutex> lock(seen->mutex);
    EXPECT_EQ(seen->on_ui_thread, c.on_ui_thread);
    if (!c.on_ui_thread) EXPECT_EQ(seen->thread_name, "ipc-worker");
  }
}

TEST_F(InvokeTest, CallsFromOtherFramesAreRefused) {
  auto running = start();
  // Command and address would both pass from the top frame, so the refusal can only be due to the
  // frame.
  base::Json reply = running->invoke("main", "known", {}, kPage, /*top_frame=*/false);
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["value"], "IPC calls are only taken from the top frame of a window");
  std::lock_guard<std::mutex> lock(seen->mutex);
  EXPECT_TRUE(seen->calls.empty());
}

// Scheme and host are compared without regard to case, but the host has to match whole and a port
// makes it another origin: localhost.evil and localhost with port 8080 are refused. alpha has a
// handler for ping, yet the plugin call is refused even from the program's own page.
TEST_F(InvokeTest, WithoutAGateOnlyTheProgramsCommandsFromItsOwnPagesPass) {
  auto running = start();
  struct Case {
    std::string key;
    std::string url;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {"known", "ovapp://localhost/index.html", true},
           {"known", "OVAPP://LOCALHOST/x", true},
           {"known", "ovapp://localhost:8080/x", false},
           {"known", "https://service.example/", false},
           {"known", "ovapp://localhost.evil/x", false},
           {"plugin:alpha|ping", "ovapp://localhost/index.html", false},
       }) {
    SCOPED_TRACE(c.key + " from " + c.url);
    base::Json reply = running->invoke("main", c.key, {}, c.url);
    EXPECT_EQ(reply["ok"], c.ok);
    if (!c.ok) {
      EXPECT_EQ(reply["value"], "Command " + c.key + " not allowed by ACL");
    }
  }
}

TEST_F(InvokeTest, TheGateSeesEveryCallFirstAndItsRefusalIsTheOnlyAnswer) {
  // The gate keeps references to these and is called from the application's side, so they are
  // declared before running and outlive it.
  std::vector<framework::GateRequest> asked;
  std::mutex asked_mutex;
  auto running = start([&](const framework::GateRequest& request) {
    std::lock_guard<std::mutex> lock(asked_mutex);
    asked.push_back(request);
    framework::GateDecision decision;
    // A refusal text is set in both cases, and the first call shows that it is ignored when the
    // call is admitted.
    decision.admitted = request.key == "plugin:alpha|ping";
    decision.refusal = "refused by the test";
    decision.access = std::string("grant");
    return decision;
  });
  EXPECT_EQ(running->invoke("main", "plugin:alpha|ping", {}, kPage)["ok"], true);
  base::Json refused = running->invoke("main", "known", {}, kPage);
  EXPECT_EQ(refused["value"], "refused by the test");
  std::lock_guard<std::mutex> lock(asked_mutex);
  // Two calls, two questions: the refused one is asked about once and never reaches a handler.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].window_label, "main");
  EXPECT_EQ(asked[0].caller_url, kPage);
  std::lock_guard<std::mutex> seen_lock(seen->mutex);
  EXPECT_EQ(seen->calls, std::vector<std::string>{"alpha ping"});
}

}  // namespace
