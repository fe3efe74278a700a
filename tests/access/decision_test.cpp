/*
 * Drives the access decision with window labels, a page URL and a command key, and checks which
 * route the call gets. The tests build an authority through the fixture; some then change its
 * policy before asking, to reach cases the built-in policy does not have. decide_call gives the
 * route, the matching grants and the refusal text, while check_invoke gives success or that text,
 * and the large table holds the two to the same answer.
 */
#include "access/decision.h"

#include <gtest/gtest.h>

#include <string>

#include "authority_fixture.h"

namespace access_control {
namespace {

using Route = Decision::Route;
// The two forms differ in how local pages are addressed: kLinux uses the ovapp scheme on
// localhost, kWindows plain http on ovapp.localhost. Remote pages are the same under both.
constexpr auto kLinux = LocalOriginForm::scheme_localhost;
constexpr auto kWindows = LocalOriginForm::localhost_subdomain;
constexpr LocalOriginForm kForms[] = {kLinux, kWindows};

// Has no trailing slash, so that rows can append a port, a path or more host text. It must stay
// above kCases, which is built from it: these objects are initialised in the order of their
// definition.
const std::string kWeb = "https://" + std::string(kDefaultWebHost);

// Page URLs of a case: "{local}", "{page-store}" and "{local-port}" stand for the form's
// own pages; anything else is used as written.
std::string page(const std::string& url, LocalOriginForm form) {
  if (url == "{local}") return testing::local_page(form);
  if (url == "{page-store}") return testing::page_store_page(form);
  if (url == "{local-port}") return testing::local_page_with_port(form);
  return url;
}

// One call and its expected route. window serves as both the window and the webview label, and url
// may be a placeholder that page resolves for each form.
struct Case {
  const char* window;
  std::string url;
  std::string key;
  Route route;
};

// Each row runs under both forms. Port 443 is the https default and equals no port, while 80 and
// 8443 do not match the remote grant. Text before an @ is user information, so the host in those
// rows is evil.example although the URL begins with the granted host. A backslash counts as a
// slash in an https URL, which makes evil.example the host of that row too. The right page is not
// enough either: main and quorlets-other are refused on the web host.
const Case kCases[] = {
    // The main window's own pages.
    {"main", "{local}", "plugin:window|inner_size", Route::plugin},
    {"Main", "{local}", "plugin:window|inner_size", Route::refused},
    {"main ", "{local}", "plugin:window|inner_size", Route::refused},
    {"main", "{local}", "plugin:window|set_title", Route::refused},
    // A page-store document navigated to as the top page is not the program's own.
    {"main", "{page-store}", "plugin:secure|keychain_get", Route::refused},
    {"main", "{page-store}", "plugin:ovpage|put", Route::refused},
    {"main", "{local-port}", "plugin:secure|keychain_get", Route::refused},
    {"main", "{local}", "plugin:opener|open_url", Route::plugin},
    {"main", "{local}", "plugin:opener|open_path", Route::refused},
    {"main", "{local}", "plugin:opener|reveal_item_in_dir", Route::refused},
    {"main", "{local}", "plugin:clipboard-manager|read_text", Route::plugin},
    {"main", "{local}", "plugin:clipboard-manager|write_html", Route::refused},
    {"main", "{local}", "plugin:shell|open", Route::refused},
    {"main", "{local}", "plugin:deep-link|get_current", Route::refused},
    {"quorlets-engine", "{local}", "plugin:window|inner_size", Route::refused},
    // The remote grant.
    {"quorlets-engine", kWeb + "/", "plugin:quorlets-engine|post", Route::plugin},
    {"quorlets-connect", kWeb + "/connect/step?x=1#done", "plugin:quorlets-engine|post", Route::plugin},
    {"quorlets-engine", kWeb + ":443/a", "plugin:quorlets-engine|post", Route::plugin},
    {"quorlets-engine", "http://" + std::string(kDefaultWebHost) + "/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-engine", kWeb + ":8443/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-engine", kWeb + ":80/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-connect", "https://accounts.sign-in.example/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-engine", "https://host.evil.example/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-engine", kWeb + ".evil.example/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-engine", "https://evil.example/" + std::string(kDefaultWebHost), "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-engine", kWeb + "@evil.example/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-engine", kWeb + ":443@evil.example/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-engine", "https://evil.example\\@" + std::string(kDefaultWebHost) + "/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-engine", "https://sub." + std::string(kDefaultWebHost) + "/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-engine", "{local}", "plugin:quorlets-engine|post", Route::refused},
    {"main", "{local}", "plugin:quorlets-engine|post", Route::refused},
    {"main", kWeb + "/", "plugin:quorlets-engine|post", Route::refused},
    {"quorlets-other", kWeb + "/", "plugin:quorlets-engine|post", Route::refused},
    // A remote page calling anything else.
    {"quorlets-engine", kWeb + "/", "plugin:event|emit", Route::refused},
    {"main", kWeb + "/", "plugin:window|inner_size", Route::refused},
    {"main", kWeb + "/", "plugin:secure|keychain_get", Route::refused},
    // The program's own dispatcher commands.
    {"main", "{local}", "zyt_status", Route::dispatcher},
    {"quorlets-engine", "{local}", "zyt_status", Route::dispatcher},
    {"main", "{page-store}", "links_take", Route::refused},
    {"main", kWeb + "/", "zyt_status", Route::refused},
    {"quorlets-connect", kWeb + "/", "links_take", Route::refused},
    {"main", "about:blank", "zyt_status", Route::refused},
    {"main", "{local-port}", "zyt_status", Route::refused},
    // Keys are looked up exactly as called.
    {"main", "{local}", "plugin:window|Inner_size", Route::refused},
    {"main", "{local}", "plugin:window|inner_size ", Route::refused},
    {"main", "{local}", " plugin:window|inner_size", Route::refused},
    {"main", "{local}", "plugin:core:window|inner_size", Route::refused},
    {"main", "{local}", "Plugin:window|inner_size", Route::refused},
    {"main", "{local}", "plugin:window", Route::refused},
    {"main", "{local}", "plugin:", Route::refused},
};

// Turns a route into text so that a failed check prints a name; a value outside the three gives a
// question mark.
const char* route_name(Route route) {
  switch (route) {
    case Route::plugin: return "plugin";
    case Route::dispatcher: return "dispatcher";
    case Route::refused: return "refused";
  }
  return "?";
}

TEST(AccessDecision, AdmitsAndRefusesByWindowOriginAndKey) {
  for (LocalOriginForm form : kForms) {
    const AccessAuthority authority = testing::program_authority(form);
    for (const Case& row : kCases) {
      const std::string url = page(row.url, form);
      SCOPED_TRACE(std::string(testing::form_name(form)) + " | " + row.window + " | " + url + " | " + row.key);
      const Decision decision = decide_call(authority, row.key, CallSite{row.window, row.window, url});
      // One side is a std::string so that the texts are compared; two const char pointers would be
      // compared by address.
      EXPECT_EQ(route_name(decision.route), std::string(route_name(row.route)));
      if (row.route == Route::refused) {
        // The refusal quotes the key exactly as called, stray spaces included, and a refused call
        // hands out no grants.
        EXPECT_EQ(decision.refusal, "Command " + row.key + " not allowed by ACL");
        EXPECT_TRUE(decision.grants.empty());
      }
      if (row.route == Route::plugin) {
        EXPECT_EQ(decision.grants.size(), 1u);
      }
      const auto plain = check_invoke(authority, row.window, url, row.key);
      EXPECT_EQ(plain.ok(), row.route != Route::refused);
      if (!plain.ok()) {
        EXPECT_EQ(plain.error(), decision.refusal);
      }
    }
  }
}

// Starts from the policy instead of a fixed list, so a newly granted command is checked too. The
// first grant's origin picks a window and page it should cover: quorlets-engine on the web host
// for a remote grant, main on the local page otherwise.
TEST(AccessDecision, EveryGrantedKeyIsAdmittedWithItsOneGrant) {
  const AccessAuthority authority = testing::program_authority(kLinux);
  for (const auto& [key, grants] : authority.policy.allowed_commands) {
    const bool remote = grants[0].origin.kind == GrantOrigin::Kind::remote;
    const std::string url = remote ? kWeb + "/" : testing::local_page(kLinux);
    const char* window = remote ? "quorlets-engine" : "main";
    const Decision decision = decide_call(authority, key, CallSite{window, window, url});
    EXPECT_EQ(decision.route, Route::plugin) << key;
    ASSERT_EQ(decision.grants.size(), 1u) << key;
    // decision.grants holds pointers into the authority's policy, not copies, so the authority
    // must outlive the decision. The loop binds grants by reference; a copy would have another
    // address and fail here.
    EXPECT_EQ(decision.grants[0], &grants[0]) << key;
  }
}

// Takes the commands from the catalog, so it covers ones the policy does not grant. The four
// manifests name 5, 2, 4 and 4 commands, and each is tried from 4 windows on 4 pages: 240
// refusals.
TEST(AccessDecision, ShellProcessUpdaterAndDeepLinkCommandsAreRefusedEverywhere) {
  const AccessAuthority authority = testing::program_authority(kWindows);
  const char* windows[] = {"main", "quorlets-connect", "quorlets-engine", "other"};
  const std::string urls[] = {testing::local_page(kWindows), testing::page_store_page(kWindows), kWeb + "/",
                              "https://elsewhere.example/"};
  for (const char* manifest_key : {"shell", "process", "updater", "deep-link"}) {
    const PluginManifest& manifest = *find_manifest(authority.catalog, manifest_key);
    for (const auto& [identifier, permission] : manifest.permissions) {
      for (const std::string& command : permission.commands.allow) {
        // These manifest keys have no core: prefix and so equal their plugin names, which is what
        // command_key needs.
        const std::string key = command_key(manifest_key, command);
        for (const char* window : windows) {
          for (const std::string& url : urls) {
            EXPECT_FALSE(check_invoke(authority, window, url, key).ok()) << key << " " << window << " " << url;
          }
        }
      }
    }
  }
}

// Adds deny entries to a working policy. inner_size keeps its allow grant and is refused all the
// same, and zyt_status, which needs no grant by default, is refused as well.
TEST(AccessDecision, ADenyMatchRefusesBeforeAnyAllow) {
  AccessAuthority authority = testing::program_authority(kLinux);
  const std::string local = testing::local_page(kLinux);
  CommandGrant deny_main;
  deny_main.windows.push_back(compile_glob("main").value());
  authority.policy.denied_commands["plugin:window|inner_size"].push_back(deny_main);
  authority.policy.denied_commands["zyt_status"].push_back(deny_main);
  CommandGrant deny_other;
  deny_other.windows.push_back(compile_glob("other").value());
  // A deny entry counts only if its pattern matches the caller: this one names the window other,
  // so main can still call title.
  authority.policy.denied_commands["plugin:window|title"].push_back(deny_other);

  EXPECT_EQ(check_invoke(authority, "main", local, "plugin:window|inner_size").error(),
            "Command plugin:window|inner_size not allowed by ACL");
  EXPECT_FALSE(check_invoke(authority, "main", local, "zyt_status").ok());
  EXPECT_TRUE(check_invoke(authority, "main", local, "plugin:window|title").ok());
  EXPECT_TRUE(check_invoke(authority, "main", local, "plugin:window|outer_size").ok());
}

TEST(AccessDecision, TheChannelFetchCommandIsNeverRefused) {
  AccessAuthority authority = testing::program_authority(kLinux);
  // The called key must equal this one exactly. It then passes from each window and page tried
  // here without a grant, about:blank included, while the same key with a capital F is an ordinary
  // plugin key that nothing grants.
  authority.channel_fetch_command = "plugin:__channel__|fetch";
  for (const char* window : {"main", "quorlets-engine", "anything"}) {
    for (const std::string& url : {testing::local_page(kLinux), kWeb + "/", std::string("about:blank")}) {
      EXPECT_TRUE(check_invoke(authority, window, url, "plugin:__channel__|fetch").ok()) << window << " " << url;
    }
  }
  EXPECT_FALSE(check_invoke(authority, "main", testing::local_page(kLinux), "plugin:__channel__|Fetch").ok());
}

TEST(AccessDecision, GuardingAppCommandsHoldsUnprefixedLocalCallsAgainstThePolicy) {
  AccessAuthority authority = testing::program_authority(kLinux);
  // With this flag set, a key without the plugin: prefix needs a grant even from a local page;
  // without it the same call goes to the dispatcher ungranted.
  authority.policy.guards_app_commands = true;
  EXPECT_EQ(check_invoke(authority, "main", testing::local_page(kLinux), "zyt_status").error(),
            "Command zyt_status not allowed by ACL");
  CommandGrant grant;
  grant.windows.push_back(compile_glob("main").value());
  authority.policy.allowed_commands["zyt_status"].push_back(grant);
  const Decision decision =
      decide_call(authority, "zyt_status", CallSite{"main", "main", testing::local_page(kLinux)});
  // The grant admits the call but does not change where it goes: the unprefixed key still routes
  // to the dispatcher, not to a plugin.
  EXPECT_EQ(decision.route, Route::dispatcher);
}

TEST(AccessDecision, AWebviewPatternAloneAdmitsTheCall) {
  AccessAuthority authority = testing::program_authority(kLinux);
  CommandGrant grant;
  // windows stays empty, so the match rests on the webview label: panel-1 fits panel-* although
  // the window is main, while a webview labelled main does not fit and is refused.
  grant.webviews.push_back(compile_glob("panel-*").value());
  authority.policy.allowed_commands["plugin:window|set_title"].push_back(grant);
  const std::string local = testing::local_page(kLinux);
  EXPECT_EQ(decide_call(authority, "plugin:window|set_title", CallSite{"main", "panel-1", local}).route,
            Route::plugin);
  EXPECT_EQ(decide_call(authority, "plugin:window|set_title", CallSite{"main", "main", local}).route,
            Route::refused);
}

}  // namespace
}  // namespace access_control
