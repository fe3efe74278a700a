/*
 * Pins down the checks that decide what a diagnostics record may hold: short tokens, paths of safe
 * components, and JSON payloads limited in depth, size and key form. The tables put lengths and
 * counts on both sides of a limit, so a bound that moves by one is noticed. Path redaction is tied
 * to the payload check, since whatever it returns must pass that check as a text. System error
 * numbers are mapped to a fixed set of codes.
 */
#include "diagnostics/guards.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/io_errors.h"

namespace {

using diagnostics::check_payload_shape;
using diagnostics::is_safe_path;
using diagnostics::is_safe_token;
using diagnostics::redact_path;

std::string repeat(std::string_view part, std::size_t times, std::string_view separator = "") {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    if (i > 0) out += separator;
    out += part;
  }
  return out;
}

// A character allowed further in may still be refused at the start, which is why "_leading",
// "-leading" and "/leading" fail. The length limit is inclusive: 64 bytes pass and 65 fail.
TEST(SafeToken, AcceptsOnlyShortTextsOfTheTokenCharacters) {
  struct Case {
    std::string text;
    bool safe;
  } cases[] = {
      {"", false},
      {"a", true},
      {"7", true},
      {"A1_.:+/-z", true},
      {std::string(64, 'x'), true},
      {std::string(65, 'x'), false},
      {"_leading", false},
      {"-leading", false},
      {"/leading", false},
      {"with space", false},
      {"bang!", false},
      {"tab\t", false},
      {"caf\xC3\xA9", false},
      {"back\\slash", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_token(c.text), c.safe) << c.text;
}

// A path is a head and at most 12 components after it. The head is empty for a rooted path, so "/"
// with 12 parts passes and with 13 fails, while "x/" with 12 more passes although it names 13. The
// length limit is inclusive too: 1 + 3 * 60 + 2 separators + 1 + 56 = 240 bytes pass.
TEST(SafePath, AcceptsRootedAndRelativePathsOfSafeComponents) {
  std::string component60(60, 'c');
  struct Case {
    std::string path;
    bool safe;
  } cases[] = {
      {"", false},
      {"plain", false},  // no separator: a token, not a path
      {"/", false},
      {"/a", true},
      {"a/b", true},
      {"~/AppData/Local", true},
      {"C:\\Users\\x", true},
      {"c:/x", true},
      {"/home/_/share", true},  // the redaction placeholder is a safe component
      {"a/", false},
      {"a//b", false},
      {"~x/a", false},
      {"/my folder/x", false},
      {"/" + repeat("d", 12, "/"), true},
      {"/" + repeat("d", 13, "/"), false},
      {"x/" + repeat("d", 12, "/"), true},
      {"/" + repeat(component60, 3, "/") + "/" + std::string(56, 'e'), true},   // 240 bytes
      {"/" + repeat(component60, 3, "/") + "/" + std::string(57, 'e'), false},  // 241 bytes
      {"/" + std::string(65, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_path(c.path), c.safe) << c.path;
}

// The profile matches only up to a component boundary, so "/home/alicex" is not under
// "/home/alice". A component that is not safe becomes "_", ".local" among them. At most 12 pieces
// are kept, and the empty one before a leading "/" counts: 11 names remain of a rooted path, 12 of
// a relative one. A result without a separator, or one that is still too long, gives "unknown".
TEST(RedactPath, HidesTheProfileAndUnsafeComponents) {
  struct Case {
    std::string path;
    std::optional<std::string> profile;
    std::string expected;
  } cases[] = {
      {"C:\\Users\\Alice\\AppData\\Local", "C:\\Users\\Alice", "~/AppData/Local"},
      {"c:\\USERS\\alice\\x", "C:\\Users\\Alice", "~/x"},
      {"/home/alice/.local/share/orvantide", "/home/alice", "~/_/share/orvantide"},
      {"/home/alice/x", "/home/alice/", "~/x"},
      {"/home/alicex/y", "/home/alice", "/home/alicex/y"},
      {"/home/alice", "/home/alice", "unknown"},
      {"/opt/My App/bin", std::nullopt, "/opt/_/bin"},
      {"/opt/" + std::string(65, 'x') + "/bin", std::nullopt, "/opt/_/bin"},
      {"/a/b/c/d/e/f/g/h/i/j/k/l/m/n", std::nullopt, "/a/b/c/d/e/f/g/h/i/j/k"},
      {"a/b/c/d/e/f/g/h/i/j/k/l/m/n", std::nullopt, "a/b/c/d/e/f/g/h/i/j/k/l"},
      {"/" + repeat(std::string(60, 'c'), 5, "/"), std::nullopt, "unknown"},
      {"a message with words", std::nullopt, "unknown"},
      {"", std::nullopt, "unknown"},
      {"/tmp/x", "", "/tmp/x"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> profile;
    // The view points into the case's own string, which outlives the call. No profile and an empty
    // profile stay two different inputs.
    if (c.profile) profile = *c.profile;
    std::string redacted = redact_path(c.path, profile);
    EXPECT_EQ(redacted, c.expected) << c.path;
    EXPECT_EQ(check_payload_shape(base::Json(redacted)), std::nullopt) << redacted;
  }
}

// Wraps the leaf once per level: nested(2, 1) is {"n":{"n":1}}, so the leaf stands at depth 2 when
// the root stands at 0.
base::Json nested(std::size_t levels, base::Json leaf) {
  for (std::size_t i = 0; i < levels; ++i) leaf = base::Json{{"n", std::move(leaf)}};
  return leaf;
}

base::Json object_of(std::size_t keys) {
  base::Json out = base::Json::object();
  for (std::size_t i = 0; i < keys; ++i) out["k" + std::to_string(i)] = i;
  return out;
}

// The limits are inclusive: depth 4, 64 items, 40 keys and 40 characters in a key. An array at
// depth 4 passes only while it is empty, because its items would stand at depth 5.
TEST(PayloadShape, GivesTheFirstFailureFound) {
  struct Case {
    const char* what;
    base::Json value;
    std::optional<std::string> failure;
  } cases[] = {
      {"scalars", base::Json{{"a", 1}, {"b", true}, {"c", nullptr}, {"d", 2.5}}, std::nullopt},
      {"token and path texts", base::Json{{"a", "ok.token"}, {"b", "~/x/y"}}, std::nullopt},
      {"free text", base::Json{{"a", "hello world"}}, "free_text"},
      {"value at depth 4", nested(4, 1), std::nullopt},
      {"value at depth 5", nested(5, 1), "too_deep"},
      {"null at depth 5", nested(5, nullptr), "too_deep"},
      {"empty array at depth 4", nested(4, base::Json::array()), std::nullopt},
      {"array item at depth 5", nested(4, base::Json::array({1})), "too_deep"},
      {"64 items", base::Json{{"a", base::Json(std::vector<int>(64, 1))}}, std::nullopt},
      {"65 items", base::Json{{"a", base::Json(std::vector<int>(65, 1))}}, "too_many_items"},
      {"40 keys", object_of(40), std::nullopt},
      {"41 keys", object_of(41), "too_many_keys"},
      {"upper-case key", base::Json{{"Key", 1}}, "bad_key"},
      {"digit first", base::Json{{"1a", 1}}, "bad_key"},
      {"hyphen", base::Json{{"a-b", 1}}, "bad_key"},
      {"empty key", base::Json{{"", 1}}, "bad_key"},
      {"40-character key", base::Json{{std::string(40, 'k'), 1}}, std::nullopt},
      {"41-character key", base::Json{{std::string(41, 'k'), 1}}, "bad_key"},
      // Entries are checked in ascending byte order of the key: "B" < "a".
      {"bad key before free text", base::Json{{"a", "free text"}, {"B", 1}}, "bad_key"},
      {"free text before bad key", base::Json{{"a", "free text"}, {"b", {{"C", 1}}}}, "free_text"},
      {"array of free text", base::Json{{"a", {"ok", "not ok"}}}, "free_text"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_payload_shape(c.value, 0), c.failure) << c.what;
}

// The starting depth is added to the nesting: one level below 3 puts the leaf at 4, which is
// allowed, and one level below 4 puts it at 5.
TEST(PayloadShape, CountsDepthFromWhereTheValueStands) {
  EXPECT_EQ(check_payload_shape(base::Json(1), 5), "too_deep");
  EXPECT_EQ(check_payload_shape(nested(1, 1), 3), std::nullopt);
  EXPECT_EQ(check_payload_shape(nested(1, 1), 4), "too_deep");
}

// Several numbers may share a code, as EACCES and EPERM do. Numbers without a code of their own, 0
// included, give "io_other".
TEST(ClassifyIoError, MapsErrnoToTheErrorKind) {
  struct Case {
    int error;
    const char* code;
  } cases[] = {
      {ENOENT, "not_found"},      {EACCES, "permission_denied"}, {EPERM, "permission_denied"},
      {EEXIST, "already_exists"}, {EROFS, "read_only"},          {EINVAL, "invalid"},
      {ETIMEDOUT, "timed_out"},   {ENOSPC, "storage_full"},      {EDQUOT, "storage_full"},
      {EINTR, "interrupted"},     {base::kWriteZero, "write_zero"}, {EIO, "io_other"},
      {EBADF, "io_other"},        {0, "io_other"},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostics::classify_io_error(c.error), c.code) << c.error;
}

}  // namespace
