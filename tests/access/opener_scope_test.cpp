/*
 * Tests the URL check of the opener at three depths: the fixed default schemes alone, a complete
 * call that passes the access decision first, and hand-built policies that isolate how scope
 * entries combine. In the hand-built cases call_scope gathers the converted entries of the grants,
 * and check_open_url then judges a URL and an optional application against them.
 */
#include "access/opener_scope.h"

#include <gtest/gtest.h>

#include "authority_fixture.h"

namespace access_control {
namespace {

struct UrlCase {
  const char* url;
  bool allowed;
};

// Shared by the scheme test and the full call test. Both must give the same answers, because the
// program's own scope entry is "*" and so narrows nothing.
const UrlCase kUrls[] = {
    {"https://example.com/docs?a=1#b", true},
    {"http://example.com/", true},
    {"mailto:support@example.com", true},
    {"tel:+4912345", true},
    {"file:///etc/passwd", false},
    {"file:///home/user/.local/share/applications/evil.desktop", false},
    {"smb://server/share", false},
    {"javascript:alert(1)", false},
    {"ms-settings:privacy", false},
    {"orvantide://open", false},
    {"HTTPS://example.com/", false},  // the patterns are case-sensitive
    {" https://example.com/", false},
    {"https:/example.com", false},
    {"", false},
};

TEST(OpenUrlScope, OnlyTheDefaultUrlSchemesMayBeOpened) {
  for (const UrlCase& row : kUrls) {
    const auto checked = check_open_url_scope(row.url);
    EXPECT_EQ(checked.ok(), row.allowed) << row.url;
    if (!checked.ok()) {
      // The refused URL is repeated unchanged in the error, even when it is empty or starts with a
      // space.
      EXPECT_EQ(checked.error(), std::string("Not allowed to open url ") + row.url);
    }
  }
}

TEST(OpenUrlScope, ACallFromTheMainWindowAppliesItsScopeAndTheDefaultUrls) {
  for (LocalOriginForm form : {LocalOriginForm::scheme_localhost, LocalOriginForm::localhost_subdomain}) {
    const AccessAuthority authority = testing::program_authority(form);
    const std::string local = testing::local_page(form);
    for (const UrlCase& row : kUrls) {
      EXPECT_EQ(check_open_url_call(authority, "main", local, row.url, std::nullopt).ok(), row.allowed) << row.url;
    }
    // The scope's entry names no application: a call that names one is not admitted.
    EXPECT_FALSE(check_open_url_call(authority, "main", local, "https://example.com/", "firefox").ok());
    // The access check comes first.
    EXPECT_EQ(check_open_url_call(authority, "quorlets-engine", "https://" + std::string(kDefaultWebHost) + "/",
                                  "https://example.com/", std::nullopt)
                  .error(),
              "Command plugin:opener|open_url not allowed by ACL");
  }
}

TEST(OpenUrlScope, DenyEntriesWinAndApplicationsMustAgree) {
  AccessPolicy policy;
  CommandScope scope;
  scope.allow = {base::Json{{"url", "https://*"}}, base::Json{{"url", "https://docs.example/*"}, {"app", "reader"}}};
  scope.deny = {base::Json{{"url", "https://blocked.example/*"}}};
  // The key 7 has no meaning beyond linking this scope to the grant's scope_id below; the two must
  // be equal.
  policy.command_scopes.emplace(7, scope);
  CommandGrant grant;
  grant.scope_id = 7;
  auto call = call_scope(policy, {&grant}, "opener");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_TRUE(check_open_url(*call, "https://example.com/", std::nullopt).ok());
  EXPECT_FALSE(check_open_url(*call, "https://blocked.example/x", std::nullopt).ok());
  EXPECT_TRUE(check_open_url(*call, "https://docs.example/a", "reader").ok());
  // The first entry matches the URL but names no application, while the "reader" entry covers only
  // docs.example, so neither admits the call.
  EXPECT_FALSE(check_open_url(*call, "https://example.com/", "reader").ok());
  EXPECT_FALSE(check_open_url(*call, "http://example.com/", std::nullopt).ok());  // not in this scope
}

TEST(OpenUrlScope, ScopeValuesThatDoNotConvertFailTheCall) {
  // In order: not an object, no url, a url that is no string, a pattern that does not compile, an
  // app that is no string, and an unknown key.
  const base::Json values[] = {
      base::Json("https://*"),
      base::Json{{"path", "/tmp"}},
      base::Json{{"url", 5}},
      base::Json{{"url", "[abc"}},
      base::Json{{"url", "*"}, {"app", true}},
      base::Json{{"url", "*"}, {"shell", "sh"}},
  };
  for (const base::Json& value : values) {
    AccessPolicy policy;
    policy.command_scopes.emplace(1, CommandScope{{value}, {}});
    CommandGrant grant;
    grant.scope_id = 1;
    // The failure shows already when the scope is gathered, before a URL is known, so one bad
    // entry fails the whole call.
    EXPECT_FALSE(call_scope(policy, {&grant}, "opener").ok()) << value.dump();
  }
}

}  // namespace
}  // namespace access_control
