#pragma once
// Semantic versions (semver.org 2.0.0): three numbers, a pre-release and build metadata.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers after "-", empty when none
  std::string build;        // dot-separated identifiers after "+", empty when none
  bool operator==(const SemanticVersion&) const = default;  // every field, build included
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly: no white space, no leading zeros in
// numbers or numeric pre-release identifiers, no empty identifiers, numbers within 64 bits.
base::Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers, then pre-release (a version with one comes before the same version
// without; identifiers compare numerically when numeric, else by bytes, numeric ones first;
// a shorter list that is a prefix comes first). Build metadata is ignored.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

// The canonical text.
std::string to_string(const SemanticVersion& version);

}  // namespace config
