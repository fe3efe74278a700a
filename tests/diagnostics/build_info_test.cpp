/*
 * Checks that the build's version, revision, profile and target have the shape that diagnostics
 * can record.
 */
#include "diagnostics/build_info.h"

#include <gtest/gtest.h>

#include "diagnostics/guards.h"

namespace {

bool all_of(const std::string& text, bool (*allowed)(char)) {
  for (char c : text) {
    if (!allowed(c)) return false;
  }
  // Empty text is refused, so a target such as "linux-" fails on its missing second part.
  return !text.empty();
}

TEST(BuildInfo, NamesARecordableVersionRevisionAndTarget) {
  auto info = diagnostics::build_info();
  EXPECT_TRUE(diagnostics::is_safe_token(info.desktop_version));
  EXPECT_EQ(std::count(info.desktop_version.begin(), info.desktop_version.end(), '.'), 2);
  EXPECT_EQ(info.build_git_sha.size(), 12u);
  EXPECT_TRUE(all_of(info.build_git_sha, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  EXPECT_EQ(info.profile, "release");
  // "<os>-<arch>", both parts lower case, whatever the build machine.
  EXPECT_TRUE(diagnostics::is_safe_token(info.target));
  // Splits at the first dash. A second one would land in the architecture and fail there, while
  // the underscore of x86_64 is allowed.
  auto dash = info.target.find('-');
  ASSERT_NE(dash, std::string::npos);
  auto lower = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
  EXPECT_TRUE(all_of(info.target.substr(0, dash), lower));
  EXPECT_TRUE(all_of(info.target.substr(dash + 1), lower));
}

}  // namespace
