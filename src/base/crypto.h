#pragma once
// Digests, random bytes and ids, and base64, over OpenSSL.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// SHA-256 of the bytes, as 32 raw bytes and as 64 lower-case hex digits.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// Fills `out` from the system's random source; false when it failed.
bool random_bytes(void* out, std::size_t size);

// A random UUID v4 in lower-case hyphenated form (36 characters).
std::string uuid_v4();

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);
// Standard base64 with padding; none when the text is not canonical base64.
std::optional<std::string> base64_decode(std::string_view text);

// Lower-case hex digits of the bytes.
std::string hex_lower(std::string_view bytes);

}  // namespace base
