// The framework's small plugins and the page bridge's wire texts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/env.h"
#include "framework/basic_plugins.h"
#include "framework/deep_link.h"
#include "framework/harness.h"
#include "framework/page_bridge.h"
#include "framework/state.h"
#include "framework/updater.h"
#include "support/temp_dir.h"

namespace {

using framework_testing::RunningApp;
using framework_testing::context_with;
using framework_testing::window_named;

// Each row's expected text is compared with the whole error, and an accepted request stands for
// the empty string, so one comparison covers both outcomes. The rows tell a missing id from an
// unusable one only by input: absent, negative and fractional ids all give no_id.
TEST(PageBridgeTest, RequestsAreReadStrictly) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  for (const auto& c : std::vector<Case>{
           {R"({"id":1,"cmd":"zyt_url","payload":{"a":1}})", ""},
           {R"({"id":1,"cmd":"zyt_url"})", ""},
           {R"({"id":1,"cmd":"save","bytes":"AAE="})", ""},
           {"nope", "not_json"},
           {"[1]", "not_object"},
           {R"({"cmd":"x"})", "no_id"},
           {R"({"id":-1,"cmd":"x"})", "no_id"},
           {R"({"id":1.5,"cmd":"x"})", "no_id"},
           {R"({"id":1})", "no_cmd"},
           {R"({"id":1,"cmd":5})", "no_cmd"},
           {R"({"id":1,"cmd":"x","bytes":"%%"})", "bad_bytes"},
           {R"({"id":1,"cmd":"x","bytes":7})", "bad_bytes"},
           // A key twice, at any depth, is refused rather than read as its last value.
           {R"({"id":1,"cmd":"shell_prefs_set","payload":{"patch":{"close_to_tray":false,"close_to_tray":true}}})",
            "duplicate field `close_to_tray`"},
           {R"({"id":1,"cmd":"zyt_url","cmd":"links_take"})", "duplicate field `cmd`"},
       }) {
    auto parsed = framework::parse_wire_request(c.text);
    EXPECT_EQ(parsed.ok() ? "" : parsed.error(), c.error) << c.text;
  }
  // The expected value is built with an explicit length of 2 because its first byte is zero; from
  // a plain literal the string would end before that byte and compare as empty.
  auto bytes = framework::parse_wire_request(R"({"id":9,"cmd":"save","bytes":"AAE="})");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::get<framework::Bytes>(bytes->payload).data, std::string("\0\1", 2));
  // The table refuses a request with a numeric cmd as no_cmd, yet its id can still be read, so a
  // refusal can be matched to the request that caused it.
  EXPECT_EQ(framework::wire_request_id(R"({"id":9,"cmd":5})"), 9u);
  // Text that is not UTF-8 still makes an answer.
  EXPECT_EQ(framework::wire_reply(3, true, std::string("\xff")), "{\"id\":3,\"ok\":true,\"value\":\"\xEF\xBF\xBD\"}");
}

TEST(DeepLinkTest, LinksAreTheArgumentsInAConfiguredScheme) {
  std::vector<std::string> schemes = {"orvantide"};
  // The scheme matches in any letter case, and the argument comes back as typed. Sharing a prefix
  // is not enough, so orvantide-x:b is left out, while orvantide: with nothing after it counts as
  // a link. The argument orvantide:self is left out although its scheme matches.
  EXPECT_EQ(framework::links_in_arguments(schemes, {"orvantide:self", "ORVANTIDE://a", "orvantide-x:b", "orvantide:",
                                                    "--flag", "https://x", "orvantide:/b"}),
            (std::vector<std::string>{"ORVANTIDE://a", "orvantide:", "orvantide:/b"}));
}

TEST(DeepLinkTest, TheSchemesAreRegisteredAtSetupAndLinksKept) {
  port::headless::reset();
  framework::Builder builder = framework::make_builder();
  framework::add_plugin(builder, framework::deep_link_plugin());
  auto context = context_with({window_named("main")});
  // The scheme list and the scripted failure below must both be in place before RunningApp is
  // made, because the plugin reads its configuration and registers the schemes during setup.
  context.plugin_config["deep-link"] = base::Json::parse(R"({"desktop":{"schemes":["orvantide"]}})");
  context.arguments = {"/opt/app", "orvantide://join/1"};
  port::headless::update_script([](port::headless::Script& script) { script.failures["register_link_scheme"] = "read-only"; });
  RunningApp running(std::move(builder), context);  // a registration failure is not fatal
  auto state = framework::state<framework::DeepLinkState>(running.app());
  ASSERT_TRUE(state);
  // The link from the start arguments is already the current one, without the program path that
  // came before it.
  EXPECT_EQ(*state->current.lock(), std::vector<std::string>{"orvantide://join/1"});
  // Later arguments replace the current links instead of adding to them: join/1 is gone
  // afterwards, and file.txt is dropped because it carries no configured scheme.
  framework::handle_cli_arguments(running.app(), {"/opt/app", "orvantide://join/2", "file.txt"});
  port::headless::wait_until_idle();
  EXPECT_EQ(*state->current.lock(), std::vector<std::string>{"orvantide://join/2"});
  // Comparing the whole list also shows that the start link caused no event on the page; a page
  // learns of that one from the kept state.
  EXPECT_EQ(port::headless::window(running.window("main"))->page_messages,
            std::vector<std::string>{R"({"event":"deep-link://new-url","payload":["orvantide://join/2"]})"});
}

TEST(OpenerTest, OnlyOrdinaryUrlsGoToTheDesktopByDefault) {
  framework::Invoke call;
  struct Case {
    std::string url;
    std::optional<std::string> with;
    bool allowed;
  };
  // An upper-case scheme passes like a lower-case one. The application's own scheme is refused,
  // and so is an https address as soon as a program to open it with is named: the last row differs
  // from the accepted ones in that argument.
  for (const auto& c : std::vector<Case>{{"https://example.com/a", {}, true},
                                         {"HTTP://example.com", {}, true},
                                         {"mailto:a@b.c", {}, true},
                                         {"tel:+123", {}, true},
                                         {"file:///etc/passwd", {}, false},
                                         {"javascript:alert(1)", {}, false},
                                         {"orvantide://join/x", {}, false},
                                         {"https://example.com", "firefox", false}}) {
    EXPECT_EQ(framework::default_open_url_check(call, c.url, c.with), c.allowed) << c.url;
  }
}

TEST(OpenerTest, PagesOpenUrlsThroughThePluginAndClipboardTextRoundTrips) {
  port::headless::reset();
  framework::Builder builder = framework::make_builder();
  framework::add_plugin(builder, framework::opener_plugin());
  framework::add_plugin(builder, framework::clipboard_plugin());
  auto context = context_with({window_named("main")});
  // The gate admits every command, so each refusal below comes from the plugin or from command
  // lookup and not from the gate.
  context.gate = [](const framework::GateRequest&) {
    framework::GateDecision admitted;
    admitted.admitted = true;
    return admitted;
  };
  RunningApp running(std::move(builder), context);
  EXPECT_EQ(running.invoke("main", "plugin:opener|open_url", {{"url", "https://example.com"}})["ok"], true);
  base::Json refused = running.invoke("main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(refused["value"], "Not allowed to open url file:///etc/passwd");
  // The argument must be called url; a call that carries its address under another name fails
  // instead of opening something empty.
  EXPECT_EQ(running.invoke("main", "plugin:opener|open_url", {{"link", "x"}})["ok"], false);
  EXPECT_EQ(running.invoke("main", "plugin:opener|open_path", {{"path", "/"}})["value"],
            "Command plugin:opener|open_path not found");
  auto effects = port::headless::effects();
  // The first count shows that the permitted address was opened once. The second counts by prefix
  // whatever was opened, so a total of 1 proves that neither the file address nor the misnamed
  // argument reached the desktop.
  EXPECT_EQ(std::count(effects.begin(), effects.end(), "open_url https://example.com"), 1);
  EXPECT_EQ(std::count_if(effects.begin(), effects.end(), [](auto& e) { return e.rfind("open_url", 0) == 0; }), 1);

  // The reset at the start leaves the clipboard without text, and reading it then answers with a
  // message; this line has to come before the write.
  EXPECT_EQ(running.invoke("main", "plugin:clipboard-manager|read_text")["value"], "the clipboard holds no text");
  EXPECT_EQ(running.invoke("main", "plugin:clipboard-manager|write_text", {{"text", "copied"}})["ok"], true);
  EXPECT_EQ(running.invoke("main", "plugin:clipboard-manager|read_text")["value"], "copied");
}

TEST(UpdaterTest, SettingsComeFromTheConfigurationAndABadOneFailsTheBuild) {
  port::headless::reset();
  // Both configurations go through the same steps, so the difference in outcome comes from the
  // text alone. It returns the build result itself, since a failed build has an error to look at
  // and no running application.
  auto built_with = [](const char* config) {
    framework::Builder builder = framework::make_builder();
    framework::add_plugin(builder, framework::updater_plugin());
    auto context = context_with({});
    context.plugin_config["updater"] = base::Json::parse(config);
    return framework::build(std::move(builder), context);
  };
  auto good = built_with(R"({"endpoints":["https://api.example/desktop/latest-{{target}}-{{arch}}.json"],
                             "pubkey":"key","windows":{"installMode":"quiet"}})");
  ASSERT_TRUE(good.app);
  auto settings = framework::state<framework::UpdaterSettings>(*good.app);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->endpoints.size(), 1u);
  EXPECT_EQ(settings->install_mode, framework::InstallMode::quiet);
  auto bad = built_with(R"({"windows":{"installMode":"loud"}})");
  ASSERT_TRUE(bad.error);
  // The build puts the plugin's name in front of the plugin's own message, which is how a reader
  // finds the configuration section at fault.
  EXPECT_EQ(bad.error->text, "failed to initialize plugin `updater`: unknown install mode `loud`");
  EXPECT_EQ(framework::installer_arguments(framework::InstallMode::passive), (std::vector<std::string>{"/P", "/UPDATE"}));
}

}  // namespace

namespace {

// The component's install writes under the temporary folder of the app's environment:
// here the test's own.
framework::Built updater_app(const char* mode, const std::filesystem::path& temporary) {
  port::headless::reset();
  framework::Builder builder = framework::make_builder();
  framework::add_plugin(builder, framework::updater_plugin());
  auto context = context_with({});
  // The mode is passed as configuration text and read during the build, so a mode the plugin does
  // not know shows up as a build error in the result.
  context.plugin_config["updater"] = base::Json{{"windows", {{"installMode", mode}}}};
  // The temporary folder is set in the application's environment only; the test process keeps its
  // own TMPDIR, so files appearing in the given folder show which of the two the install used.
  context.env = base::fixed_env({{"TMPDIR", temporary.string()}});
  return framework::build(std::move(builder), context);
}

TEST(UpdaterInstallTest, AnInstallerThatCantStartIsAnErrorAndTheProcessGoesOn) {
  testing_support::TempDir temporary;
  auto built = updater_app("passive", temporary.path());
  ASSERT_TRUE(built.app);
  framework::UpdateRelease release;
  release.version = "0.2.0";
  // These bytes cannot be executed, so the call returns with an error; an install that starts does
  // not return, as the next test shows.
  auto error = framework::install_update(*built.app, release, "this is no program");
  EXPECT_EQ(error.kind, framework::UpdaterErrorKind::io);
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
    // The first 18 characters are exactly the fixed part orvantide-updater-; what follows varies
    // and is cut off. The comparison with a one-element list also requires that nothing else was
    // made there.
    made.push_back(entry.path().filename().string().substr(0, 18));
  }
  EXPECT_EQ(made, std::vector<std::string>{"orvantide-updater-"}) << "the install's folder is the environment's";
}

TEST(UpdaterInstallTest, TheInstallerStartsDetachedWithItsModeAndTheProcessEndsWithZero) {
  testing_support::TempDir dir;
  auto ran = dir / "ran";
  // The script writes to a .part file and then renames it, so the awaited file appears only once
  // its content is complete and cannot be read half written.
  std::string installer = "#!/bin/sh\necho \"$@\" > '" + ran.string() + ".part' && mv '" + ran.string() + ".part' '" +
                          ran.string() + "'\n";
  // A successful install ends the calling process, so it runs in a forked child; in the test
  // process it would end the whole run.
  pid_t child = ::fork();
  if (child == 0) {
    auto built = updater_app("quiet", dir.path());
    framework::UpdateRelease release;
    release.version = "0.2.0";
    framework::install_update(*built.app, release, installer);
    ::_exit(3);  // not reached when the install started
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Zero can only come from the install ending the process, because a returning call reaches the
  // exit with 3.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The installer is detached and may still be running after the child has been reaped, so its
  // result is polled for.
  EXPECT_TRUE(port::headless::wait_for([&] { return std::filesystem::exists(ran); }));
  EXPECT_EQ(testing_support::read_text(ran), "/S /UPDATE\n");
}

}  // namespace
