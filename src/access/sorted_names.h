#pragma once
// Compile-time checks for the constant name lists, so that an order slip in a table fails
// the build instead of a test.
#include <span>
#include <string_view>

namespace access_control {

// True when every name sorts strictly after the one before it, byte by byte with a prefix
// first: ascending and without repeats.
constexpr bool is_strictly_ascending(std::span<const std::string_view> names) {
  for (size_t i = 1; i < names.size(); ++i) {
    if (!(names[i - 1] < names[i])) return false;
  }
  return true;
}

// True when no name repeats (for lists that keep an order of their own).
constexpr bool has_no_repeats(std::span<const std::string_view> names) {
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t k = i + 1; k < names.size(); ++k) {
      if (names[i] == names[k]) return false;
    }
  }
  return true;
}

}  // namespace access_control
