/*
 * Checks the version parser, its formatter and its ordering against tables of literal texts. The
 * first test parses each text and, where the row is valid, formats the result back and expects the
 * same text. The second parses neighbours of an ascending list and compares them in both
 * directions.
 */
#include <gtest/gtest.h>

#include "config/semantic_version.h"

namespace {

using config::SemanticVersion;

struct ParseCase {
  const char* text;
  bool valid;
  SemanticVersion expected;
};

TEST(SemanticVersion, ParsesExactlyTheSemverGrammar) {
  const ParseCase cases[] = {
      {"0.1.54", true, {0, 1, 54, "", ""}},
      {"1.2.3-alpha.1+build.5", true, {1, 2, 3, "alpha.1", "build.5"}},
      {"1.0.0-0a.x-y", true, {1, 0, 0, "0a.x-y", ""}},
      {"1.0.0+001", true, {1, 0, 0, "", "001"}},  // build metadata may keep leading zeros
      {"18446744073709551615.0.0", true, {UINT64_MAX, 0, 0, "", ""}},
      {"18446744073709551616.0.0", false, {}},
      {"", false, {}},
      {"1.0", false, {}},
      {"1.0.0.0", false, {}},
      {"01.0.0", false, {}},
      {"1.0.0-01", false, {}},
      {"1.0.0-", false, {}},
      {"1.0.0+", false, {}},
      {"1.0.0-a..b", false, {}},
      {"1.0.0-a_b", false, {}},
      {" 1.0.0", false, {}},
      {"1.0.0 ", false, {}},
      {"v1.0.0", false, {}},
      {"1.-1.0", false, {}},
  };
  for (const auto& c : cases) {
    auto parsed = config::parse_semantic_version(c.text);
    EXPECT_EQ(parsed.ok(), c.valid) << c.text;
    // A row that parses although it is marked invalid has already failed above, so its empty
    // expected value isn't compared as well.
    if (parsed && c.valid) {
      EXPECT_EQ(*parsed, c.expected) << c.text;
      EXPECT_EQ(config::to_string(*parsed), c.text);
    }
  }
}

TEST(SemanticVersion, PrecedenceFollowsSemverAndIgnoresBuildMetadata) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0", "10.0.0"};
  // Neighbours are enough to catch identifiers being ordered as text: beta.2 has to come before
  // beta.11, and 2.0.0 before 10.0.0.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = config::parse_semantic_version(ascending[i]);
    auto higher = config::parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(lower && higher);
    EXPECT_EQ(config::compare_precedence(*lower, *higher), std::strong_ordering::less) << ascending[i];
    EXPECT_EQ(config::compare_precedence(*higher, *lower), std::strong_ordering::greater) << ascending[i];
  }
  auto plain = config::parse_semantic_version("1.0.0");
  auto built = config::parse_semantic_version("1.0.0+linux.7");
  // Build metadata counts for equality but not for precedence: 1.0.0 and 1.0.0+linux.7 rank the
  // same and are still different values.
  EXPECT_EQ(config::compare_precedence(*plain, *built), std::strong_ordering::equal);
  EXPECT_FALSE(*plain == *built);
}

}  // namespace
