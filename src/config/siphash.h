#pragma once
// SipHash with a 128-bit output: the published construction, with the number of compression
// rounds per 8-byte block and of finalization rounds as parameters. The asset table hashes
// with SipHash-1-3; the 2-4 form is here because the published test vectors are for it.
#include <cstdint>
#include <string_view>

namespace config {

struct SipHash128 {
  std::uint64_t first = 0;   // the first 64-bit output word
  std::uint64_t second = 0;  // the second 64-bit output word
  bool operator==(const SipHash128&) const = default;
};

// SipHash-c-d of the bytes under the 128-bit key (key0, key1), 128-bit output.
SipHash128 siphash128(int compression_rounds, int finalization_rounds, std::uint64_t key0,
                      std::uint64_t key1, std::string_view bytes);

// SipHash-c-d of the bytes under the 128-bit key (key0, key1), 64-bit output.
std::uint64_t siphash64(int compression_rounds, int finalization_rounds, std::uint64_t key0,
                        std::uint64_t key1, std::string_view bytes);

// SipHash-1-3 with 128-bit output, the hash of the asset table's perfect maps.
inline SipHash128 siphash13_128(std::uint64_t key0, std::uint64_t key1, std::string_view bytes) {
  return siphash128(1, 3, key0, key1, bytes);
}

}  // namespace config
