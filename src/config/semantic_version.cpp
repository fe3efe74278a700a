/*
 * Parses, orders and prints semantic versions. Parsing cuts the text from the right, build
 * metadata first and then the pre-release, and checks each piece before the three numbers are
 * read. Comparison relies on what parsing guarantees, above all that numeric pre-release
 * identifiers have no leading zeros. A version filled in by hand must keep the same rules to be
 * ordered correctly.
 */
#include "config/semantic_version.h"

#include <vector>

namespace config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  // Empty text does not count as digits, so parse_number refuses the missing number in "1..2".
  return !text.empty();
}

base::Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (!all_digits(text)) return base::fail("invalid " + std::string(what) + " number");
  // The length test lets a plain "0" through.
  if (text.size() > 1 && text.front() == '0') return base::fail(std::string(what) + " number has a leading zero");
  std::uint64_t value = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps. For 18446744073709551615 the last step has
    // value 1844674407370955161 and digit 5, and the limit is exactly that value; with digit 6 the
    // limit is one lower and the number is refused.
    if (value > (UINT64_MAX - digit) / 10) return base::fail(std::string(what) + " number is too large");
    value = value * 10 + digit;
  }
  return value;
}

// Always gives at least one part, and keeps empty ones: "a..b" gives "a", "", "b", and empty text
// gives one empty part. The callers depend on this to notice missing pieces.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

base::Result<void> check_identifiers(std::string_view text, std::string_view what, bool numeric_rules) {
  for (std::string_view part : split_dots(text)) {
    if (part.empty()) return base::fail("empty identifier in " + std::string(what));
    for (char c : part) {
      if (!is_identifier_char(c)) return base::fail("unexpected character in " + std::string(what));
    }
    // Applies to the pre-release only: "1.0.0-01" is refused, while "1.0.0+01" is accepted.
    if (numeric_rules && all_digits(part) && part.size() > 1 && part.front() == '0') {
      return base::fail("numeric identifier in " + std::string(what) + " has a leading zero");
    }
  }
  return base::ok();
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a), b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Comparing lengths and then digits orders numbers of any size without converting them, so
    // identifiers beyond 64 bits cannot overflow.
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros, so longer is larger
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

base::Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.empty()) return base::fail("empty version text");
  SemanticVersion version;
  std::string_view core = text;
  // The "+" is looked for before the "-", since build metadata may itself contain dashes:
  // "1.0.0+a-b" has the build "a-b" and no pre-release.
  const std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    // "1.0.0+" fails here on its empty identifier, so after parsing an empty build field means
    // there was no "+".
    if (auto checked = check_identifiers(version.build, "build metadata", false); !checked) {
      return base::fail(checked.error());
    }
  }
  // Only the first dash separates: "1.0.0-a-b" has the pre-release "a-b".
  const std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (auto checked = check_identifiers(version.pre_release, "pre-release", true); !checked) {
      return base::fail(checked.error());
    }
  }
  const auto numbers = split_dots(core);
  if (numbers.size() != 3) return base::fail("expected MAJOR.MINOR.PATCH");
  auto major = parse_number(numbers[0], "major");
  if (!major) return base::fail(major.error());
  auto minor = parse_number(numbers[1], "minor");
  if (!minor) return base::fail(minor.error());
  auto patch = parse_number(numbers[2], "patch");
  if (!patch) return base::fail(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // false orders before true, so the version that has a pre-release is the lesser; two releases
    // are equal.
    return a.pre_release.empty() <=> b.pre_release.empty();  // a release follows its pre-releases
  }
  const auto left = split_dots(a.pre_release), right = split_dots(b.pre_release);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    // The first difference decides: "alpha.1" comes before "alpha.beta" because a numeric
    // identifier is the lesser.
    if (auto c = compare_identifier(left[i], right[i]); c != 0) return c;
  }
  return left.size() <=> right.size();
}

// Printing a parsed version gives back the text it was parsed from.
std::string to_string(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

}  // namespace config
