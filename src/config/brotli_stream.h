#pragma once
// Brotli streams (RFC 7932): the form in which every embedded dashboard file is stored.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace config {

// The bytes of one complete Brotli stream; none when the stream is corrupt, ends early or is
// followed by other bytes. The output starts with the stream's length as capacity and grows.
std::optional<std::string> decode_brotli(std::string_view stream);

// Default settings of the build step: the best compression, a window of 2^22 bytes.
inline constexpr int kBrotliQuality = 11;
inline constexpr int kBrotliWindowBits = 22;

// The bytes as one Brotli stream (kept even when it is longer than the bytes).
base::Result<std::string> encode_brotli(std::string_view bytes, int quality = kBrotliQuality,
                          int window_bits = kBrotliWindowBits);

}  // namespace config
