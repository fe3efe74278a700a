// The gate in the framework's invoke path on the headless desktop: a refused call gets its
// refusal text and reaches no handler; the opener opens only what its scope admits.
#include <gtest/gtest.h>

#include <mutex>

#include "access/invoke_gate.h"
#include "framework/basic_plugins.h"
#include "framework/harness.h"
#include "config/app_context.h"
#include "config/embedded_assets.h"
#include "main/app_context_conversion.h"

namespace access_control {
namespace {

using framework_testing::RunningApp;

const std::string kWebPage = "https://" + std::string(kDefaultWebHost) + "/engine?room=7";

// Log shared by the test and the command handlers, one entry per call: the taker's name, a space
// and the key. The lock covers each access, so handlers may run on another thread than the test.
struct Handled {
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(const std::string& who, const framework::Invoke& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(who + " " + call.key);
  }
  // Returns a copy and empties nothing, so entries pile up over a test and callers compare sizes
  // before and after.
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

// Notes each call that reaches it and answers true. The handler owns its copy of the name and a
// share of the log, so it depends on neither the caller's string nor the fixture.
framework::Plugin recording_plugin(const std::string& name, std::shared_ptr<Handled> handled) {
  framework::Plugin plugin;
  plugin.name = name;
  plugin.command_handler = [name, handled](framework::Invoke& call) {
    handled->add(name, call);
    call.reply.resolve(true);
    return true;
  };
  return plugin;
}

class GateWiring : public ::testing::Test {
 protected:
  // The headless desktop's recorded effects outlive a single test; left over from an earlier one,
  // they would spoil the exact list that the opener test expects.
  void SetUp() override { port::headless::reset(); }

  // Builds an app with recorders for two plugins and the dispatcher, the framework's own opener
  // and the gate made from the program's authority. Builder and context are moved into the app, so
  // all setup comes before the last line.
  std::unique_ptr<RunningApp> start() {
    framework::Builder builder = framework::make_builder();
    framework::add_plugin(builder, recording_plugin("window", handled));
    framework::add_plugin(builder, recording_plugin("quorlets-engine", handled));
    framework::add_plugin(builder, framework::opener_plugin(open_url_check));
    // A local copy, because a lambda cannot capture a member by name; it shares the log without
    // holding on to the fixture.
    auto seen = handled;
    framework::set_command_handler(builder, [seen](framework::Invoke& call) {
      seen->add("dispatcher", call);
      call.reply.resolve(true);
      return true;
    });
    framework::BuildContext context = framework_testing::context_with(
        {framework_testing::window_named("main"), framework_testing::window_named("quorlets-engine")});
    context.gate = make_invoke_gate(build_access_authority(port::LocalOriginStyle::scheme_localhost).value());
    return std::make_unique<RunningApp>(std::move(builder), std::move(context));
  }

  std::shared_ptr<Handled> handled = std::make_shared<Handled>();
};

TEST_F(GateWiring, RefusedCallsGetTheirTextAndReachNoHandler) {
  auto app = start();
  struct Case {
    const char* window;
    std::optional<std::string> url;  // none: the window's own local page
    const char* key;
    const char* taken_by;            // null: refused
  };
  const Case cases[] = {
      {"main", std::nullopt, "plugin:window|inner_size", "window"},
      {"main", std::nullopt, "plugin:window|set_title", nullptr},
      {"main", std::nullopt, "zyt_status", "dispatcher"},
      {"main", std::nullopt, "plugin:quorlets-engine|post", nullptr},
      {"quorlets-engine", kWebPage, "plugin:quorlets-engine|post", "quorlets-engine"},
      {"quorlets-engine", "http://" + std::string(kDefaultWebHost) + "/", "plugin:quorlets-engine|post", nullptr},
      {"quorlets-engine", kWebPage, "zyt_status", nullptr},
      {"quorlets-engine", kWebPage, "plugin:window|inner_size", nullptr},
      {"main", kWebPage, "plugin:window|inner_size", nullptr},
      // Unprefixed keys from a local page are the dispatcher's to match exactly.
      {"main", std::nullopt, "ZYT_URL", "dispatcher"},
      {"main", std::nullopt, " zyt_url", "dispatcher"},
      {"main", std::nullopt, "Plugin:window|inner_size", "dispatcher"},
      {"main", std::nullopt, " plugin:window|inner_size", "dispatcher"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.window) + " " + row.url.value_or("(own page)") + " " + row.key);
    // The log spans all rows, so each row looks only at what it added.
    const size_t before = handled->taken().size();
    const base::Json answer = app->invoke(row.window, row.key, base::Json::object(), row.url);
    const auto taken = handled->taken();
    if (row.taken_by) {
      EXPECT_EQ(answer["ok"], true);
      // Fatal, because back() below needs an entry. Exactly one new entry also shows that no
      // second handler took the call.
      ASSERT_EQ(taken.size(), before + 1);
      EXPECT_EQ(taken.back(), std::string(row.taken_by) + " " + row.key);
    } else {
      EXPECT_EQ(answer["ok"], false);
      EXPECT_EQ(answer["value"], "Command " + std::string(row.key) + " not allowed by ACL");
      // The refusal text alone is not enough: an unchanged log shows that the call was stopped
      // before any of the recording handlers ran.
      EXPECT_EQ(taken.size(), before);
    }
  }
}

TEST_F(GateWiring, TheOpenerOpensOnlyTheDefaultUrlSchemes) {
  auto app = start();
  const base::Json web = app->invoke("main", "plugin:opener|open_url", {{"url", "https://example.com/help"}});
  EXPECT_EQ(web["ok"], true);
  // This call passes the gate, as open_url is granted to main; the opener's own URL check turns it
  // down, because file: is not among the admitted mailto:, tel:, http: and https: patterns.
  const base::Json file = app->invoke("main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(file["ok"], false);
  const base::Json with_app =
      app->invoke("main", "plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "firefox"}});
  EXPECT_EQ(with_app["ok"], false);
  const base::Json remote =
      app->invoke("quorlets-engine", "plugin:opener|open_url", {{"url", "https://example.com/"}}, kWebPage);
  // Here the gate refuses first, so the answer is the ACL text although the URL itself would fit
  // the scope.
  EXPECT_EQ(remote["value"], "Command plugin:opener|open_url not allowed by ACL");

  std::vector<std::string> opened;
  for (const std::string& effect : port::headless::effects()) {
    // rfind with position 0 is a prefix test; effects of other kinds are left out of the
    // comparison.
    if (effect.rfind("open_url", 0) == 0) opened.push_back(effect);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"open_url https://example.com/help"});
}

TEST_F(GateWiring, StartUpsContextCarriesTheGate) {
  // Goes through start-up's own conversion instead of setting the gate by hand as start does, so a
  // gate lost on that path fails here.
  const framework::BuildContext context =
      shell::to_build_context(config::build_app_context(config::embedded_asset_table()));
  ASSERT_TRUE(context.gate);
  const std::string local = "ovapp://localhost/index.html";
  EXPECT_TRUE(context.gate({"plugin:window|inner_size", "main", "main", local}).admitted);
  EXPECT_FALSE(context.gate({"plugin:shell|open", "main", "main", local}).admitted);
  EXPECT_FALSE(context.gate({"zyt_status", "quorlets-engine", "quorlets-engine", kWebPage}).admitted);
}

}  // namespace
}  // namespace access_control
