#include <gtest/gtest.h>

#include "access/url_parts.h"
#include "access/url_pattern.h"

namespace access_control {
namespace {

TEST(SplitUrl, TakesAnEngineUrlApart) {
  struct Case {
    const char* url;
    UrlParts parts;
  };
  const Case cases[] = {
      {"https://web.example/", {"https", "", "", "web.example", "", "/", "", ""}},
      {"https://web.example", {"https", "", "", "web.example", "", "/", "", ""}},
      {"HTTPS://WEB.Example/A", {"https", "", "", "web.example", "", "/A", "", ""}},
      {"https://web.example:443/", {"https", "", "", "web.example", "", "/", "", ""}},
      {"https://web.example:0443/", {"https", "", "", "web.example", "", "/", "", ""}},
      {"https://web.example:8443/x", {"https", "", "", "web.example", "8443", "/x", "", ""}},
      {"http://web.example:80/", {"http", "", "", "web.example", "", "/", "", ""}},
      {"http://web.example:443/", {"http", "", "", "web.example", "443", "/", "", ""}},
      {"https://a:b@web.example/p?q=1#f", {"https", "a", "b", "web.example", "", "/p", "q=1", "f"}},
      {"https://web.example/?a\\b#c\\d", {"https", "", "", "web.example", "", "/", "a\\b", "c\\d"}},
      {"ovpage://localhost/3f2a", {"ovpage", "", "", "localhost", "", "/3f2a", "", ""}},
      {"ovapp://localhost", {"ovapp", "", "", "localhost", "", "/", "", ""}},
      {"http://[::1]:8765/", {"http", "", "", "[::1]", "8765", "/", "", ""}},
      // Percent-encoding stays as written, even where it spells an unreserved or no character.
      {"https://%41:%7e@web.example/%41%2f?%7e#%zz", {"https", "%41", "%7e", "web.example", "", "/%41%2f", "%7e", "%zz"}},
      // IPv4 number forms are one dotted quad; what is no IPv4 address stays a name.
      {"https://127.1/", {"https", "", "", "127.0.0.1", "", "/", "", ""}},
      {"https://0x7F.0.0.1/", {"https", "", "", "127.0.0.1", "", "/", "", ""}},
      {"https://0177.0.0.1/", {"https", "", "", "127.0.0.1", "", "/", "", ""}},
      {"https://2130706433/", {"https", "", "", "127.0.0.1", "", "/", "", ""}},
      {"https://1.0x10203/", {"https", "", "", "1.1.2.3", "", "/", "", ""}},
      {"https://256.1.1.1/", {"https", "", "", "256.1.1.1", "", "/", "", ""}},
      {"https://1.2.3.4./", {"https", "", "", "1.2.3.4.", "", "/", "", ""}},
      {"https://08.1/", {"https", "", "", "08.1", "", "/", "", ""}},
      {"https://4294967296/", {"https", "", "", "4294967296", "", "/", "", ""}},
      // An IPv6 address takes its shorter text only; a zone is no part of the host.
      {"http://[0:0::1]/", {"http", "", "", "[::1]", "", "/", "", ""}},
      {"http://[::FFFF:7F00:1]/", {"http", "", "", "[::ffff:7f00:1]", "", "/", "", ""}},
      {"http://u@[fe80::1%25eth0@x]/", {"http", "u", "", "[fe80::1]", "", "/", "", ""}},
      {"https://web.example/a/./b/../c/%2e%2e/..", {"https", "", "", "web.example", "", "/a/c/", "", ""}},
      {"imap://u;AUTH=x:p@mail.example/", {"imap", "u", "p", "mail.example", "", "/", "", ""}},
      {"imap://u:p;AUTH=x@mail.example/", {"imap", "u", "p", "mail.example", "", "/", "", ""}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.url);
    auto parts = split_url(row.url);
    ASSERT_TRUE(parts.ok()) << parts.error();
    EXPECT_EQ(parts->scheme, row.parts.scheme);
    EXPECT_EQ(parts->username, row.parts.username);
    EXPECT_EQ(parts->password, row.parts.password);
    EXPECT_EQ(parts->host, row.parts.host);
    EXPECT_EQ(parts->port, row.parts.port);
    EXPECT_EQ(parts->path, row.parts.path);
    EXPECT_EQ(parts->query, row.parts.query);
    EXPECT_EQ(parts->fragment, row.parts.fragment);
  }
}

TEST(SplitUrl, RefusesWhatAWebEngineWouldReadDifferently) {
  const char* urls[] = {
      "",
      "about:blank",
      "data:text/html,hi",
      "file:///etc/passwd",
      "https:///web.example/",         // no authority
      "https:web.example/",            // no slashes
      "https://evil.example\\@web.example/",  // an engine reads host evil.example
      "https://web.example\\x/",
      "https://web%2Eexample/",        // percent-encoding in a host
      "https://web.example/a b",       // white space
      " https://web.example/",
      "https://web.example/\n",
      "https://w\xc3\xa9" "b.example/",   // non-ASCII: an engine reports the punycode form
      "https://web.example:99999/",
      "https://a@b@web.example/",
      "1https://web.example/",
      "https://a,b/",                  // characters no host name holds
      "https://a<b/",
      "http://u@[fe80::1%25abcdefghijklmnop@x]/",  // a zone of more than fifteen characters
      "file://localhost/etc/passwd",
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa://web.example/",  // a scheme of 41 letters
  };
  for (const char* url : urls) EXPECT_FALSE(split_url(url).ok()) << url;
}

bool matches(const UrlPattern& pattern, const char* url) {
  auto parts = split_url(url);
  return parts.ok() && url_pattern_matches(pattern, *parts);
}

TEST(UrlPattern, TheWebHostPatternAdmitsItsHttpsPagesAtTheDefaultPortOnly) {
  auto pattern = compile_url_pattern("https://web.example/*");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  struct Case {
    const char* url;
    bool matches;
  };
  const Case cases[] = {
      {"https://web.example/", true},
      {"https://web.example", true},
      {"https://web.example/engine/room?id=7#top", true},
      {"https://web.example:443/x", true},
      {"https://WEB.EXAMPLE/x", true},
      {"https://user:pass@web.example/", true},  // user info on the same host
      {"http://web.example/", false},
      {"wss://web.example/", false},
      {"https://web.example:8443/", false},
      {"https://web.example:80/", false},
      {"https://web.example./", false},
      {"https://sub.web.example/", false},
      {"https://web.example.evil.example/", false},
      {"https://host.evil.example/", false},
      {"https://evil.example/web.example/", false},
      {"https://web.example@evil.example/", false},
      {"https://web.example:443@evil.example/", false},
      {"https://evil.example\\@web.example/", false},
      {"https://evil.example?web.example", false},
  };
  for (const Case& row : cases) EXPECT_EQ(matches(*pattern, row.url), row.matches) << row.url;
}

TEST(UrlPattern, ComponentDefaults) {
  struct Case {
    const char* source;
    const char* port;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  const Case cases[] = {
      {"https://web.example", "", "*", "*", "*"},
      {"https://web.example/", "", "*", "*", "*"},
      {"https://web.example:443/a", "", "/a", "*", "*"},
      {"https://web.example:8443/a?", "8443", "/a", "*", "*"},
      {"https://web.example/a?x=1#frag", "", "/a", "x=1", "frag"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.source);
    auto pattern = compile_url_pattern(row.source);
    ASSERT_TRUE(pattern.ok()) << pattern.error();
    EXPECT_EQ(pattern->port.text, row.port);
    EXPECT_EQ(pattern->pathname.text, row.pathname);
    EXPECT_EQ(pattern->search.text, row.search);
    EXPECT_EQ(pattern->hash.text, row.hash);
  }
}

TEST(UrlPattern, ExplicitComponentsMatchExactly) {
  auto pattern = compile_url_pattern("https://web.example:8443/app/*?mode=*#\\*");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_TRUE(matches(*pattern, "https://web.example:8443/app/x?mode=1#*"));
  EXPECT_FALSE(matches(*pattern, "https://web.example:8443/app/x?mode=1#top"));
  EXPECT_FALSE(matches(*pattern, "https://web.example/app/x?mode=1#*"));
  EXPECT_FALSE(matches(*pattern, "https://web.example:8443/other?mode=1#*"));
  EXPECT_FALSE(matches(*pattern, "https://web.example:8443/app/x#*"));
}

TEST(UrlPattern, UnsupportedSyntaxDoesNotCompile) {
  const char* sources[] = {
      "web.example/*",                 // no protocol
      "https:web.example",             // no authority
      "https:///path",                 // no host name
      "https://web.example/:id",       // named group
      "https://web.example/(a|b)",     // regular expression
      "https://web.example/{a}?",      // group with modifier
      "https://web.example/*+",        // modifier
      "https://w\xc3\xa9" "b.example/*",  // non-ASCII host
      "https://web.example/a\\",       // dangling escape
  };
  for (const char* source : sources) EXPECT_FALSE(compile_url_pattern(source).ok()) << source;
}

}  // namespace
}  // namespace access_control
