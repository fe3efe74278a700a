/*
 * Computes SipHash with a choice of round counts and a 64-bit or 128-bit result. absorb mixes the
 * key and the whole message into four state words, and finish_word then draws output words from
 * that state. Stored map layouts depend on the exact results, so the constants and the order of
 * the steps must not change.
 */
#include "config/siphash.h"

#include <cstring>

namespace config {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;
};

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Each step uses words changed by the steps before it, so the statements cannot be reordered
// freely.
void round(State& s) {
  s.v0 += s.v1;
  s.v1 = rotl(s.v1, 13);
  s.v1 ^= s.v0;
  s.v0 = rotl(s.v0, 32);
  s.v2 += s.v3;
  s.v3 = rotl(s.v3, 16);
  s.v3 ^= s.v2;
  s.v0 += s.v3;
  s.v3 = rotl(s.v3, 21);
  s.v3 ^= s.v0;
  s.v2 += s.v1;
  s.v1 = rotl(s.v1, 17);
  s.v1 ^= s.v2;
  s.v2 = rotl(s.v2, 32);
}

// Reads the bytes lowest first whatever the machine's byte order: 01 02 followed by six zeros
// gives 0x0201.
std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Absorbs the message and the length block; leaves the state ready for finalization.
State absorb(int compression_rounds, std::uint64_t key0, std::uint64_t key1, std::string_view bytes,
             bool wide) {
  State s{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL, key0 ^ 0x6c7967656e657261ULL,
          key1 ^ 0x7465646279746573ULL};
  if (wide) s.v1 ^= 0xee;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Rounds down to a multiple of 8: 13 bytes give one whole block and a tail of 5.
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t offset = 0; offset < whole; offset += 8) {
    const std::uint64_t m = load_le64(data + offset);
    s.v3 ^= m;
    for (int i = 0; i < compression_rounds; ++i) round(s);
    s.v0 ^= m;
  }
  unsigned char tail[8] = {};
  std::memcpy(tail, data + whole, bytes.size() - whole);
  // The tail has at most 7 bytes, leaving the top byte for the length modulo 256. This block is
  // absorbed even when the tail is empty.
  const std::uint64_t last = load_le64(tail) | (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56);
  s.v3 ^= last;
  for (int i = 0; i < compression_rounds; ++i) round(s);
  s.v0 ^= last;
  return s;
}

// Advances the caller's state, so the second word of a 128-bit result continues from the first.
std::uint64_t finish_word(State& s, int finalization_rounds) {
  for (int i = 0; i < finalization_rounds; ++i) round(s);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

SipHash128 siphash128(int compression_rounds, int finalization_rounds, std::uint64_t key0,
                      std::uint64_t key1, std::string_view bytes) {
  State s = absorb(compression_rounds, key0, key1, bytes, true);
  SipHash128 out;
  s.v2 ^= 0xee;
  out.first = finish_word(s, finalization_rounds);
  // Changed only after the first word is drawn, so that the second differs from it.
  s.v1 ^= 0xdd;
  out.second = finish_word(s, finalization_rounds);
  return out;
}

std::uint64_t siphash64(int compression_rounds, int finalization_rounds, std::uint64_t key0,
                        std::uint64_t key1, std::string_view bytes) {
  State s = absorb(compression_rounds, key0, key1, bytes, false);
  s.v2 ^= 0xff;
  return finish_word(s, finalization_rounds);
}

}  // namespace config
