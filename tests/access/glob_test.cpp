/*
 * Pins the glob rules through two calls that run in order: compile_glob turns the source into a
 * pattern or an error, and glob_matches then tests that pattern against the entire text. One table
 * fixes what matches, a short list fixes what must fail to compile, and a last case bounds the
 * cost of many stars.
 */
#include "access/glob.h"

#include <gtest/gtest.h>

namespace access_control {
namespace {

TEST(Glob, MatchesTheWholeTextCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // Stars may take nothing: for "a*b*c" on "abcabc" the first star is empty and the second takes
  // "cab". "acb" fails because no c follows the b.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main ", false},
      {"main", "mainx", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "any/thing\\at all", true},
      {"*", ".hidden", true},
      {"quorlets-*", "quorlets-engine", true},
      {"quorlets-*", "quorlets-", true},
      {"quorlets-*", "quorlets", false},
      {"*-engine", "quorlets-engine", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcabc", true},
      {"a*b*c", "acb", false},
      {"a**b", "ab", true},
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"?", "é", true},  // one character, two bytes
      {"win?ow", "window", true},
      {"[mw]ain", "main", true},
      {"[mw]ain", "wain", true},
      {"[mw]ain", "Main", false},
      {"[a-z]ain", "rain", true},
      {"[a-z]ain", "Rain", false},
      {"[!a-z]ain", "Rain", true},
      {"[!a-z]ain", "rain", false},
      {"[]]", "]", true},
      {"[!]]", "x", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"https://*", "https://example.com/a?b#c", true},
      {"https://*", "HTTPS://example.com", false},
      {"https://*", " https://example.com", false},
      {"mailto:*", "mailto:someone@example.com", true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.text);
    auto pattern = compile_glob(row.pattern);
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(pattern.ok()) << pattern.error();
    EXPECT_EQ(glob_matches(*pattern, row.text), row.matches);
  }
}

TEST(Glob, MalformedPatternsDoNotCompile) {
  // Four of these open a class that is never closed; "[z-a]" is closed but its range runs
  // backwards.
  for (const char* source : {"[abc", "[!", "[", "win[dow", "[z-a]"}) {
    EXPECT_FALSE(compile_glob(source).ok()) << source;
  }
}

TEST(Glob, ManyStarsOverALongTextStayFast) {
  // Would take exponential time with a backtracking matcher.
  auto pattern = compile_glob("*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern.ok());
  // The text holds no b, so the match must fail, and failing is what makes a backtracking matcher
  // try each split.
  EXPECT_FALSE(glob_matches(*pattern, std::string(5000, 'a')));
}

}  // namespace
}  // namespace access_control
