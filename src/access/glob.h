#pragma once
// Glob patterns over a whole text (window and webview labels, the opener's URL scopes).
// `*` stands for any run of characters, separators included; `?` for any one character;
// `[set]` for one character of the set (characters and ranges such as a-z), `[!set]` for
// one character outside it; every other character stands for itself. Case-sensitive.
#include <string>
#include <string_view>
#include <vector>

#include "access/wildcard_match.h"
#include "base/result.h"

namespace access_control {

struct GlobPattern {
  std::string source;
  std::vector<MatchStep> steps;
};

// Compiles the pattern; an unclosed `[` or a range that runs backwards is an error.
base::Result<GlobPattern> compile_glob(std::string_view source);

// True when the whole text matches the pattern.
bool glob_matches(const GlobPattern& pattern, std::string_view text);

}  // namespace access_control
