#pragma once
// Two JSON values alike down to their number types: base::Json's own == takes 5 and -(-5)
// for equal whether they are kept as unsigned or signed numbers, and the code that writes
// records and replies does not.
#include "base/json.h"

namespace testing_support {

inline bool same_json_tree(const base::Json& a, const base::Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
      if (left.key() != right.key() || !same_json_tree(left.value(), right.value())) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_json_tree(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace testing_support
