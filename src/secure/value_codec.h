#pragma once
// The stored form of a secret: its UTF-16 little-endian code units, no terminating zero,
// the same on every desktop so that every store gives the same answers.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace secure {

// The most a value may be when handed to keychain_set, in UTF-8 bytes.
inline constexpr std::size_t kValueMaxBytes = 8192;
// The most the store keeps of one value, in bytes of UTF-16 (1280 code units).
inline constexpr std::size_t kStoredValueMaxBytes = 2560;

// The value's UTF-16LE bytes, or none when they would exceed kStoredValueMaxBytes.
std::optional<std::string> encode_stored_value(std::string_view utf8);

// The UTF-8 text of a stored blob, or none when the blob has an odd number of bytes or
// is not valid UTF-16 (an unpaired surrogate).
std::optional<std::string> decode_stored_value(std::string_view blob);

}  // namespace secure
