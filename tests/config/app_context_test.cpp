/*
 * Checks the generated application context from the thread it is built on to the constants it
 * carries. The first tests send an asset table through a builder thread, watch that thread's stack
 * size and name, and then make the build fail, once per child process, to pin the exit status or
 * signal and the text on standard error. The later ones call the builders directly and compare
 * identity, window, plugin, build and bundle values with literals. Changing one of those constants
 * therefore means changing its literal here too.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <new>
#include <set>
#include <stdexcept>

#include "base/fatal.h"
#include "base/json.h"
#include "base/thread.h"
#include "config/app_context.h"
#include "config/deployment.h"
#include "config/embedded_assets.h"

namespace {

using config::AppContext;
using config::AssetTable;

// The "threadsafe" style re-executes the test binary for the child instead of only forking, so the
// statement, which starts a thread itself, doesn't inherit a half-copied threaded process.
// GoogleTest restores its flags after each test, so the setting must be made in SetUp every time.
class AppContextDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(AppContext, IsBuiltOnItsOwnNamedThreadWithAnEightMebibyteStack) {
  std::size_t stack_size = 0;
  std::string thread_name;
  // The callback runs on the builder thread and writes the two locals by reference. They can be
  // read below without a lock because the call returns only once it has the finished context.
  const AppContext context = config::build_app_context_on_thread(config::embedded_asset_table(), [&](AssetTable assets) {
    pthread_attr_t attr;
    // Reads the attributes of the running thread, not the requested ones; the attribute object it
    // fills must be destroyed afterwards.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack_size);
    pthread_attr_destroy(&attr);
    thread_name = base::current_thread_name();
    return config::build_app_context(std::move(assets));
  });
  // At least 8388608 bytes: a stack larger than requested passes too.
  EXPECT_GE(stack_size, 8u * 1024 * 1024);
  EXPECT_EQ(thread_name, config::kContextThreadName);
  EXPECT_EQ(context.config.app.windows.size(), 1u);
}

TEST_F(AppContextDeathTest, AThrowingBuildEndsTheProcessWith101AfterOneLine) {
  // The statement runs in the child, so the hook it installs never reaches the other tests. With
  // both "^" and "$" in the pattern, any additional output before or after the line fails the
  // test.
  EXPECT_EXIT(
      {
        base::set_fatal_hook([](const base::FatalError&) {});  // start-up's hook records; it prints nothing
        (void)config::build_app_context_on_thread(config::embedded_asset_table(), [](AssetTable) -> AppContext {
          // The explicit return type on the lambda is needed: a body that only throws would deduce
          // void.
          throw std::runtime_error("invalid version text");
        });
      },
      ::testing::ExitedWithCode(101), "^\\[desktop\\] the generated application context panicked during creation\n$");
}

TEST_F(AppContextDeathTest, AThrowingBuildIsReportedToTheFatalHookWithTheThreadName) {
  EXPECT_EXIT(
      {
        base::set_fatal_hook([](const base::FatalError& e) {
          // Printing from the hook makes the order visible: the pattern wants the hook's line
          // first and the process's own line after it.
          std::fprintf(stderr, "hook %s: %s\n", e.thread_name.c_str(), e.message.c_str());
        });
        (void)config::build_app_context_on_thread(config::embedded_asset_table(), [](AssetTable) -> AppContext {
          throw std::runtime_error("bad constant");
        });
      },
      ::testing::ExitedWithCode(101), "^hook app-context-builder: bad constant\n\\[desktop\\] the generated");
}

// Unlike other exceptions, std::bad_alloc ends in SIGABRT, not exit status 101. Had the hook run,
// its "hook ran" line would break the anchored pattern.
TEST_F(AppContextDeathTest, ARefusedMemoryRequestAbortsWithoutTheHook) {
  EXPECT_EXIT(
      {
        base::set_fatal_hook([](const base::FatalError&) { std::fprintf(stderr, "hook ran\n"); });
        (void)config::build_app_context_on_thread(config::embedded_asset_table(),
                                                  [](AssetTable) -> AppContext { throw std::bad_alloc(); });
      },
      ::testing::KilledBySignal(SIGABRT), "^memory allocation failed\n$");
}

// Leaves the process too little address space for another 8 MiB stack.
void limit_address_space() {
  // The first number in statm is the total virtual size in pages, the quantity RLIMIT_AS
  // restricts.
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  rlimit limit;
  // Allows 2 MiB beyond current use, less than one 8 MiB stack. With 3000 pages of 4096 bytes the
  // limit is 12288000 + 2097152 = 14385152. It holds for the rest of the process, so call this
  // only inside a death test's child.
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
  setrlimit(RLIMIT_AS, &limit);
}

TEST_F(AppContextDeathTest, AThreadThatCannotBeCreatedIsFatal) {
  // The system's error text and number vary, so the pattern leaves both open; without "^", earlier
  // output is accepted.
  EXPECT_EXIT(
      {
        limit_address_space();
        (void)config::build_app_context_on_thread(config::embedded_asset_table());
      },
      ::testing::ExitedWithCode(101), "unable to create thread with 8MiB stack: [^\n]+ \\(os error [0-9]+\\)");
}

TEST(AppContext, MembersHoldTheProgramsConstants) {
  // Kept as a named const table so that it is still intact for the comparison with the context's
  // own assets below.
  const AssetTable assets = config::embedded_asset_table();
  const AppContext context = config::build_app_context(assets);

  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 16u);
  EXPECT_EQ(context.default_window_icon->height, 16u);
  // 16 x 16 pixels at 4 bytes each.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 1024u);
  EXPECT_EQ(context.default_window_icon->rgba.data(), config::embedded_window_icon().rgba.data());  // referred to
  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.tray_icon);
  EXPECT_FALSE(context.plugin_scripts);
  // The catalog and the policy are built in the same run, on the construction thread.
  EXPECT_EQ(context.catalog.size(), 19u);
  EXPECT_EQ(context.access.allowed_commands.size(), 102u);
  EXPECT_TRUE(context.access.denied_commands.empty());
  EXPECT_EQ(context.access.command_scopes.size(), 1u);
  // Together with the size of 1, this proves that 1 is the only key.
  EXPECT_EQ(context.access.command_scopes.count(1), 1u);
  EXPECT_FALSE(context.access.guards_app_commands);
  ASSERT_TRUE(context.assets);
  // Equal addresses, not just equal contents: both tables list the same storage.
  EXPECT_EQ(config::list_assets(*context.assets).data(), config::list_assets(assets).data());

  EXPECT_EQ(context.identity.name, "Orvantide");
  EXPECT_EQ(context.identity.version, (config::SemanticVersion{0, 1, 54, "", ""}));
  EXPECT_EQ(context.config.identity.version, "0.1.54");
  EXPECT_EQ(context.config.identity.product_name, "Orvantide");
  EXPECT_EQ(context.config.identity.identifier, config::kAppIdentifier);
  EXPECT_FALSE(context.config.identity.main_binary_name);
  EXPECT_TRUE(context.identity.authors.empty());
  EXPECT_EQ(context.identity.package_name, "orvantide-desktop");
  EXPECT_EQ(context.identity.description.size(), 76u);
  // Equal positions mean the dash occurs once or not at all; the prefix check on the next line
  // rules out the latter. The size of 76 counts bytes, three of them for this dash.
  EXPECT_EQ(context.identity.description.find("\xE2\x80\x94"), context.identity.description.rfind("\xE2\x80\x94"));
  EXPECT_EQ(context.identity.description.rfind("Orvantide desktop \xE2\x80\x94 the dashboard", 0), 0u);

  const auto& app = context.config.app;
  EXPECT_FALSE(app.tray);
  EXPECT_FALSE(app.global_api_object);
  EXPECT_FALSE(app.macos_private_api);
  EXPECT_FALSE(app.gtk_app_id);
  EXPECT_EQ(app.security, config::build_content_policy());
}

TEST(AppContext, TwoContextsFromTheSameConstantsAreEqual) {
  const AppContext first = config::build_app_context(config::embedded_asset_table());
  const AppContext second = config::build_app_context(config::embedded_asset_table());
  EXPECT_EQ(first.config, second.config);
  EXPECT_EQ(first.identity, second.identity);
  // Compared by address: both contexts refer to one set of pixels.
  EXPECT_EQ(first.default_window_icon->rgba.data(), second.default_window_icon->rgba.data());
}

TEST(Identity, DeploymentValuesHaveTheirForms) {
  EXPECT_EQ(config::kAppIdentifier.size(), 31u);
  EXPECT_TRUE(config::kAppIdentifier.ends_with(".orvantide.desktop"));
  EXPECT_EQ(config::kServiceDomain.size(), 11u);
  EXPECT_EQ(config::kVersionText, "0.1.54");
}

TEST(WindowSpec, MainWindowIsTheDefaultWindowButForTheSixFieldsItSets) {
  const config::BuiltinConfig built = config::build_builtin_config();
  // Must stop the test on failure, since the next line indexes the first window.
  ASSERT_EQ(built.app.windows.size(), 1u);
  const config::WindowSpec& main = built.app.windows[0];

  // Starting from a default-constructed spec means that a seventh field set by the builder, or a
  // missing one of the six, breaks the equality.
  config::WindowSpec expected;  // the framework's defaults
  expected.title = "Orvantide";
  expected.width = 1440;
  expected.height = 900;
  expected.min_width = 900;
  expected.min_height = 600;
  expected.drag_drop_enabled = false;
  EXPECT_EQ(main, expected);

  // What the defaults mean for the window: created, shown and focused with the system's frame,
  // at a place the system picks, resizable without an upper bound, loading the index page.
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, (config::WindowUrl{config::WindowUrl::Kind::asset_path, "index.html"}));
  EXPECT_TRUE(main.create && main.visible && main.focus && main.decorations && main.shadow);
  EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
  EXPECT_FALSE(main.x || main.y || main.center || main.max_width || main.max_height);
  EXPECT_FALSE(main.use_https_scheme);
  // Shows that the title really is an override; were it also the default, the equality above
  // couldn't tell.
  EXPECT_NE(config::WindowSpec{}.title, "Orvantide");
}

TEST(PluginConfig, CarriesTheLinkSchemeAndTheUpdaterSettingsOnly) {
  const config::PluginConfig plugins = config::build_plugin_config();
  std::set<std::string> names;
  for (const auto& [name, _] : plugins) names.insert(name);
  // Compares the whole set, so an added plugin section fails as surely as a missing one.
  EXPECT_EQ(names, (std::set<std::string>{"deep-link", "updater"}));
  EXPECT_EQ(base::to_compact(plugins.at("deep-link")), R"({"desktop":{"schemes":["orvantide"]}})");

  const base::Json& updater = plugins.at("updater");
  const std::string endpoint = "https://" + std::string(config::kServiceApiHost) + "/desktop/latest-{{target}}-{{arch}}.json";
  EXPECT_EQ(endpoint, config::kUpdateEndpoint);
  // The endpoint and key are spliced in unescaped, so this matches only while neither holds a
  // character that JSON must escape.
  EXPECT_EQ(base::to_compact(updater), R"({"endpoints":[")" + endpoint + R"("],"pubkey":")" +
                                           std::string(config::kUpdatePublicKey) +
                                           R"(","windows":{"installMode":"passive"}})");
  for (const char* weakening :
       {"dangerousInsecureTransportProtocol", "dangerousAcceptInvalidCerts", "dangerousAcceptInvalidHostnames"}) {
    EXPECT_FALSE(updater.contains(weakening));
  }
}

TEST(PluginConfig, BuildAndBundleSectionsHoldTheirOwnValuesAndDefaults) {
  const config::BuildSettings build = config::build_build_settings();
  EXPECT_EQ(build.frontend_dist, "../dist");
  EXPECT_FALSE(build.dev_url);
  EXPECT_FALSE(build.before_dev_command || build.before_build_command || build.before_bundle_command);
  EXPECT_TRUE(build.additional_watch_folders.empty());

  const config::BundleSettings bundle = config::build_bundle_settings();
  // Vector equality also fixes the order of the icons.
  EXPECT_EQ(bundle.icons, (std::vector<std::string>{"icons/icon.ico", "icons/icon.icns", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/32x32.png"}));
  EXPECT_EQ(bundle.rpm_release, "1");
  EXPECT_EQ(bundle.macos_minimum_system_version, "10.13");
  EXPECT_EQ(bundle.ios_minimum_system_version, "14.0");
  EXPECT_EQ(bundle.android_min_sdk_version, 24u);
  EXPECT_EQ(bundle.dmg, (config::DmgLayout{{660, 400}, {180, 170}, {480, 170}}));
}

}  // namespace
