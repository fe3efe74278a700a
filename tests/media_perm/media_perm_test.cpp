// Media permissions: the decision by the asking page's origin in both engine forms, and
// the main window's handler with its records (other windows and other kinds are left to
// the engine).
#include <gtest/gtest.h>

#include <optional>

#include "framework/plugin.h"
#include "main/shell_harness.h"
#include "media_perm/decision.h"
#include "media_perm/install.h"
#include "port/headless/control.h"

namespace {

using port::PermissionDecision;
using port::PermissionKind;
// Tests who may use the camera, the microphone and display capture. First the decision alone is
// taken through a table of asking addresses, in the two forms that a local page's origin can have.
// Then a shell with the media plugin is started, requests are put to its windows through the
// headless desktop, and both the answers and the journal's records are compared. The last two
// tests make the installation itself fail and look for the record of that.
constexpr auto kAllow = PermissionDecision::allow;
constexpr auto kDeny = PermissionDecision::deny;

TEST(MediaDecisionTest, OnlyTheDashboardsOwnOriginIsAllowed) {
  constexpr auto kLinux = port::LocalOriginStyle::scheme_localhost;
  constexpr auto kWindows = port::LocalOriginStyle::http_subdomain;
  struct Case {
    port::LocalOriginStyle style;
    const char* url;
    PermissionDecision decision;
  };
  const Case cases[] = {
      {kLinux, "ovapp://localhost/index.html", kAllow},
      {kLinux, "OVAPP://LOCALHOST/index.html", kAllow},
      {kLinux, "ovapp://localhost", kAllow},
      {kLinux, "ovapp://localhost?view=zyt", kAllow},
      {kLinux, "ovapp://localhost#top", kAllow},
      {kLinux, "ovapp://localhost:8080/", kDeny},
      {kLinux, "ovapp://user@localhost/", kDeny},
      {kLinux, "ovapp://localhost.evil.example/", kDeny},
      {kLinux, "ovpage://localhost/3f2a", kDeny},  // the page store's documents
      {kLinux, "http://ovapp.localhost/", kDeny},  // not this engine's form: any local server
      {kLinux, "http://127.0.0.1:8765/", kDeny},
      {kLinux, "https://web.example/", kDeny},
      {kLinux, "ovapp:localhost", kDeny},
      {kLinux, "", kDeny},
      {kWindows, "http://ovapp.localhost/index.html", kAllow},
      {kWindows, "https://ovapp.localhost/index.html", kAllow},
      {kWindows, "HTTP://OVAPP.LOCALHOST/", kAllow},
      {kWindows, "http://ovapp.localhost:8080/", kDeny},
      {kWindows, "http://127.0.0.1:8765/", kDeny},
      {kWindows, "http://ovpage.localhost/3f2a", kDeny},
      {kWindows, "ws://ovapp.localhost/", kDeny},
      {kWindows, "ovapp://localhost/", kDeny},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.style == kLinux ? "linux " : "windows ") + row.url);
    EXPECT_EQ(media_perm::decide_media_request(row.url, media_perm::allowed_media_origins(row.style)), row.decision);
  }
}

// The shell with the plugin `orvantide-media` beside a service window.
shell_testing::ShellSetup with_media_plugin(bool main_window = true) {
  shell_testing::ShellSetup setup;
  setup.main_window = main_window;
  setup.windows.push_back(framework_testing::window_named("quorlets-connect"));
  setup.before_build = [](framework::Builder& builder) {
    framework::Plugin media;
    media.name = "orvantide-media";
    // The hook isn't bound to a window here; the tests use the service window to show that windows
    // other than `main` get no handler.
    media.webview_ready = media_perm::install_media_permissions;
    framework::add_plugin(builder, media);
  };
  return setup;
}

// Puts one request to a window and waits for its answer, which comes through a callback. On a
// timeout the expectation fails and the result is empty, which equals no decision.
std::optional<PermissionDecision> ask(port::WindowId window, PermissionKind kind, const std::string& url) {
  port::headless::Answer<PermissionDecision> answer;
  port::headless::request_permission(window, {kind, url}, answer.callback());
  EXPECT_TRUE(port::headless::wait_for([&] { return answer.value().has_value(); }));
  return answer.value();
}

TEST(MediaPermissionsTest, TheMainWindowDecidesAndRecordsEachRequest) {
  shell_testing::JournalTap journal;
  shell_testing::ShellApp shell(with_media_plugin());
  const port::WindowId main = shell.window("main");
  // The handler may be attached after the window exists; a request put before that would be left
  // to the engine.
  ASSERT_TRUE(port::headless::wait_for([main] { return port::headless::window(main)->has_permission_handler; }));
  EXPECT_FALSE(port::headless::window(shell.window("quorlets-connect"))->has_permission_handler);

  EXPECT_EQ(ask(main, PermissionKind::microphone, "ovapp://localhost/index.html"), kAllow);
  EXPECT_EQ(ask(main, PermissionKind::camera, "http://127.0.0.1:8765/"), kDeny);
  EXPECT_EQ(ask(main, PermissionKind::display_capture, "ovapp://localhost/"), kAllow);
  // An allowed origin makes no difference for this kind: the handler is attached, yet the answer
  // is the engine's default.
  EXPECT_EQ(ask(main, PermissionKind::other, "ovapp://localhost/"), PermissionDecision::platform_default);
  EXPECT_EQ(ask(shell.window("quorlets-connect"), PermissionKind::camera, "https://web.example/"),
            PermissionDecision::platform_default);

  std::vector<std::pair<std::string, std::string>> recorded;
  for (const base::Json& record : journal.of_kind("media.permission")) {
    EXPECT_EQ(record.size(), 7u) << record.dump();  // the envelope, the media kind and the decision
    recorded.emplace_back(record["media_kind"], record["decision"]);
  }
  // Five requests, three records: the two left to the engine leave none.
  EXPECT_EQ(recorded, (std::vector<std::pair<std::string, std::string>>{
                          {"microphone", "allow"}, {"camera", "deny"}, {"display_capture", "allow"}}));
}

TEST(MediaPermissionsTest, AHandlerThatCantBeAttachedIsRecorded) {
  shell_testing::JournalTap journal;
  shell_testing::ShellApp shell(with_media_plugin(), [](shell_testing::ShellApp&, port::headless::Script& script) {
    // Makes the port refuse the handler, so the installation fails though the window is there.
    script.failures["set_permission_handler"] = "refused";
  });
  ASSERT_TRUE(journal.wait_for("media.permission"));
  EXPECT_EQ(journal.of_kind("media.permission")[0]["hook"], "failed_add_handler");
  EXPECT_FALSE(port::headless::window(shell.window("main"))->has_permission_handler);
}

TEST(MediaPermissionsTest, AMainWindowThatIsNotThereIsRecorded) {
  shell_testing::JournalTap journal;
  shell_testing::ShellApp shell(with_media_plugin(/*main_window=*/false));
  // A handle naming a window that doesn't exist, passed to the installer directly since there is
  // no main window for the plugin's hook to run on.
  framework::Window gone{shell.app(), "main"};
  media_perm::install_media_permissions(gone);
  // Exactly one record, from the direct call; the service window adds none.
  ASSERT_EQ(journal.of_kind("media.permission").size(), 1u);
  EXPECT_EQ(journal.of_kind("media.permission")[0]["hook"], "failed_with_webview");
}

}  // namespace
