/*
 * Checks how a page URL is judged local or remote against a set of local origins, and how
 * OriginMemo keeps such judgements per webview. call_origin takes the origins and the URL and
 * returns the verdict along with the URL and, where it could be read, its parts. The memo wraps
 * the same judgement, so its answers must equal those of a fresh call whatever order webviews and
 * pages arrive in.
 */
#include "access/origin.h"

#include <gtest/gtest.h>

#include "authority_fixture.h"

namespace access_control {
namespace {

TEST(CallOrigin, LocalPagesInEachForm) {
  struct Case {
    LocalOriginForm form;
    const char* url;
    bool local;
  };
  constexpr auto kLinux = LocalOriginForm::scheme_localhost;
  constexpr auto kWindows = LocalOriginForm::localhost_subdomain;
  // The two forms exclude each other: a URL that is local in one is remote in the other. Scheme
  // and host compare without regard to case, but a written port such as 8080, an extra label
  // before the host or a suffix after it makes the page remote.
  const Case cases[] = {
      {kLinux, "ovapp://localhost/index.html", true},
      {kLinux, "ovapp://localhost", true},
      {kLinux, "OVAPP://LOCALHOST/", true},
      {kLinux, "ovpage://localhost/3f2a", false},  // the page store's documents are not trusted
      {kLinux, "ovapp://localhost:8080/", false},
      {kLinux, "ovapp://other/", false},
      {kLinux, "ovapp://localhost.evil.example/", false},
      {kLinux, "http://ovapp.localhost/", false},  // the other engine's form
      {kLinux, "http://localhost/", false},
      {kLinux, "orvantide://localhost/", false},  // a scheme the pages are not served from
      {kWindows, "http://ovapp.localhost/index.html", true},
      {kWindows, "https://ovapp.localhost/", true},
      {kWindows, "http://OVAPP.localhost/", true},
      {kWindows, "http://ovpage.localhost/3f2a", false},
      {kWindows, "https://ovpage.localhost/3f2a", false},
      {kWindows, "http://ovapp.localhost:8080/", false},  // another server on the loopback
      {kWindows, "http://ovpage.localhost:1/", false},
      {kWindows, "ws://ovapp.localhost/", false},
      {kWindows, "http://localhost/", false},
      {kWindows, "http://evil.localhost/", false},
      {kWindows, "http://x.ovapp.localhost/", false},
      {kWindows, "http://ovapp.localhost.evil.example/", false},
      {kWindows, "ovapp://localhost/", false},
      {kWindows, "http://evil.example\\@ovapp.localhost/", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(testing::form_name(row.form)) + " " + row.url);
    const CallOrigin origin = call_origin(default_local_origins(row.form), row.url);
    EXPECT_EQ(origin.local, row.local);
    // The URL is kept as given, not lowered or normalised, for local and remote pages alike.
    EXPECT_EQ(origin.url, row.url);
  }
}

TEST(CallOrigin, RemotePagesCarryTheirUrlAndItsParts) {
  const CallOrigin remote =
      call_origin(default_local_origins(LocalOriginForm::scheme_localhost), "https://web.example/a?b#c");
  EXPECT_FALSE(remote.local);
  EXPECT_EQ(remote.url, "https://web.example/a?b#c");
  ASSERT_TRUE(remote.parts.has_value());
  EXPECT_EQ(remote.parts->host, "web.example");

  // "about:blank" has no host to read, so it has no parts. Code that uses the parts of a remote
  // origin must test for them first.
  const CallOrigin unparsed = call_origin(default_local_origins(LocalOriginForm::scheme_localhost), "about:blank");
  EXPECT_FALSE(unparsed.local);
  EXPECT_FALSE(unparsed.parts.has_value());
}

// An application URL adds one more local origin, matched by scheme, host and port together. With
// port 8081 set, changing only the port to 8082 or only the scheme to https makes the page remote.
TEST(CallOrigin, TheApplicationUrlCountsWithItsPort) {
  LocalOrigins origins = default_local_origins(LocalOriginForm::scheme_localhost);
  origins.app_url = "http://127.0.0.1:8081";
  EXPECT_TRUE(call_origin(origins, "http://127.0.0.1:8081/index.html").local);
  EXPECT_FALSE(call_origin(origins, "http://127.0.0.1:8082/index.html").local);
  EXPECT_FALSE(call_origin(origins, "https://127.0.0.1:8081/").local);
}

// The memo must never let a webview keep the judgement of a page it has navigated away
// from, nor lend one webview's judgement to another.
TEST(OriginMemo, AJudgementLastsOnlyWhileTheWebviewShowsThatPage) {
  const LocalOrigins origins = default_local_origins(LocalOriginForm::scheme_localhost);
  const std::string local = "ovapp://localhost/index.html";
  const std::string remote = "https://web.example/index.html";
  OriginMemo memo;
  auto first = memo.judge(origins, "main", local);
  EXPECT_TRUE(first->local);
  // Compares the shared pointers, not the contents: the repeated question must return the very
  // same judgement object.
  EXPECT_EQ(memo.judge(origins, "main", local), first);
  EXPECT_FALSE(memo.judge(origins, "panel", remote)->local);
  // The question about "panel" in between must not disturb what is held for "main".
  EXPECT_TRUE(memo.judge(origins, "main", local)->local);
  // The same label with a new URL has to be judged again; a memo keyed by label alone would still
  // answer local here.
  auto navigated = memo.judge(origins, "main", remote);
  EXPECT_FALSE(navigated->local);
  EXPECT_EQ(navigated->url, remote);
  EXPECT_TRUE(memo.judge(origins, "main", local)->local);
  // Many webviews over a long run: the memo starts again and still judges rightly.
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(memo.judge(origins, "w" + std::to_string(i), remote)->local);
  EXPECT_TRUE(memo.judge(origins, "main", local)->local);
}

}  // namespace
}  // namespace access_control
