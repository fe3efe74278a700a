/*
 * Checks the hash function and the perfect map built on it, in which every key has a slot of its
 * own and no slot is empty. The hash is held to fixed vectors because a table laid out at build
 * time can only be read by a lookup that hashes identically. The map tests place key sets, arrange
 * entries by the returned slots and look keys up again, including foreign keys, an empty map and
 * repeated keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/perfect_map.h"
#include "config/siphash.h"

namespace {

// Byte i has the value i, so 15 gives the bytes 00 to 0e.
std::string counting_bytes(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

constexpr std::uint64_t kKey0 = 0x0706050403020100ULL;  // the bytes 00..0f as the key
constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908ULL;

TEST(SipHash, MatchesThePublishedVectors) {
  // SipHash-2-4 as published: the paper's example and the reference implementation's first rows.
  EXPECT_EQ(config::siphash64(2, 4, kKey0, kKey1, counting_bytes(15)), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(config::siphash64(2, 4, kKey0, kKey1, ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(config::siphash64(2, 4, kKey0, kKey1, counting_bytes(1)), 0x74f839c593dc67fdULL);
  EXPECT_EQ(config::siphash128(2, 4, kKey0, kKey1, ""), (config::SipHash128{0xe6a825ba047f81a3ULL, 0x930255c71472f66dULL}));
}

// Both 64-bit halves are compared, so swapped halves fail as well as wrong rounds.
TEST(SipHash, OneThreeVariantWithWideOutput) {
  // Rounds and the wide-output constants are what distinguish the asset table's hash.
  EXPECT_EQ(config::siphash13_128(kKey0, kKey1, ""), (config::SipHash128{0xbea58827b2bc7ee7ULL, 0x013030dd6adb62fdULL}));
  EXPECT_EQ(config::siphash13_128(kKey0, kKey1, counting_bytes(15)),
            (config::SipHash128{0x6c52bdb205557ec1ULL, 0x09017e1eeccd2129ULL}));
  EXPECT_EQ(config::siphash13_128(0, 0x0123456789abcdefULL, "/index.html"),
            (config::SipHash128{0x1f0beca239ce646fULL, 0x50d1a7d8ddc964b6ULL}));
}

// A map over owned storage, as the build step lays one out.
struct OwnedMap {
  std::vector<std::string> keys;
  config::PerfectLayout layout;
  std::vector<config::MapEntry<int>> entries;
  // The map is built over the vectors held here, so keep the owner alive and unchanged while the
  // map is in use.
  config::PerfectMap<int> map() const { return {layout.displacements, entries, layout.key}; }
};

OwnedMap place(std::vector<std::string> keys) {
  OwnedMap owned;
  owned.keys = std::move(keys);
  auto layouts = config::place_key_sets({owned.keys});
  // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which a
  // function returning a map cannot do.
  EXPECT_TRUE(layouts.ok()) << (layouts ? "" : layouts.error());
  owned.layout = (*layouts)[0];
  // key_at_slot names, for each slot, the index of the key that belongs there, so entries must be
  // appended in exactly this order. The original index becomes the value, which lets a test tell
  // the right entry from a wrong one.
  for (std::size_t index : owned.layout.key_at_slot) {
    owned.entries.push_back({owned.keys[index], static_cast<int>(index)});
  }
  return owned;
}

std::vector<std::string> asset_like_keys(std::size_t n, std::string_view salt) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) {
    // 100003 is prime and no multiple of 7919, so the numbers do not repeat for fewer than 100003
    // keys: index 1 gives 7919, index 13 wraps round to 2944. Repeats would make placement fail.
    keys.push_back("/_expo/static/js/web/" + std::string(salt) + std::to_string(i * 7919 % 100003) + ".js");
  }
  return keys;
}

TEST(PerfectMap, EveryPlacedKeyIsFoundAndForeignKeysAreAbsent) {
  // The sizes cover a lone key, one full group of five, and larger sets: they need 1, 1, 40 and
  // 200 displacement pairs.
  for (std::size_t n : {1u, 5u, 196u, 1000u}) {
    const OwnedMap owned = place(asset_like_keys(n, "chunk-"));
    const auto map = owned.map();
    EXPECT_EQ(owned.layout.displacements.size(), (n + 4) / 5) << n;
    for (std::size_t i = 0; i < n; ++i) {
      const int* value = config::find_in(map, owned.keys[i]);
      ASSERT_NE(value, nullptr) << owned.keys[i];
      EXPECT_EQ(*value, static_cast<int>(i));
    }
    // Every slot is full, so each foreign key lands on another key's slot; keys of the same
    // length as the placed ones show that only identical bytes answer.
    for (const std::string& foreign : asset_like_keys(n, "chunk+")) {
      EXPECT_EQ(config::find_in(map, foreign), nullptr) << foreign;
    }
    EXPECT_EQ(config::find_in(map, ""), nullptr);
  }
}

TEST(PerfectMap, SingleKeyTakesTheZeroPairAndAnEmptyMapHashesNothing) {
  const OwnedMap single = place({"/index.html"});
  ASSERT_EQ(single.layout.displacements.size(), 1u);
  EXPECT_EQ(single.layout.displacements[0], (config::Displacement{0, 0}));

  config::PerfectMap<int> empty;
  // With no displacements there is no slot to compute, so the answer is absent whatever the key,
  // and find_in passes that on as a null pointer.
  EXPECT_EQ(config::perfect_slot(empty.displacements, 0, 0, "/index.html"), std::nullopt);
  EXPECT_EQ(config::find_in(empty, "/index.html"), nullptr);
}

TEST(PerfectMap, PlacementIsDeterministicSharesOneKeyAndRefusesRepeats) {
  const auto files = asset_like_keys(40, "f");
  const std::vector<std::string> pages = {"/index.html", "/about.html"};
  // Sets placed in one call must come out with the same hash key, so that one key can serve both
  // tables. Running the same input twice must give an identical layout, which keeps generated
  // tables reproducible.
  auto first = config::place_key_sets({files, pages});
  auto second = config::place_key_sets({files, pages});
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)[0].key, (*first)[1].key);
  EXPECT_EQ((*first)[0].key, (*second)[0].key);
  EXPECT_EQ((*first)[0].displacements, (*second)[0].displacements);
  EXPECT_EQ((*first)[0].key_at_slot, (*second)[0].key_at_slot);

  // Equal keys hash alike under every hash key, so no displacement could ever separate them. The
  // error names the repeated key.
  auto repeated = config::place_key_sets({{"/a.js", "/b.js", "/a.js"}});
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), "repeated key: /a.js");
}

}  // namespace
