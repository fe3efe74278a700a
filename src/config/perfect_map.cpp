/*
 * Finds the slot of a key in a perfect-hash map and searches for the layouts that make such maps
 * work. Placement and lookup share hash_key and slot_of, so a change to either function
 * invalidates every layout already stored. The search walks a fixed list of candidate hash keys
 * and takes the first under which all the sets can be placed.
 */
#include "config/perfect_map.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "config/siphash.h"

namespace config {
namespace {

// g picks the bucket, and so the displacement pair; f1 and f2 are then combined with that pair
// into a slot.
struct KeyHash {
  std::uint32_t g, f1, f2;
};

KeyHash hash_key(std::uint64_t key, std::string_view text) {
  const SipHash128 h = siphash13_128(0, key, text);
  return {static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
          static_cast<std::uint32_t>(h.second)};
}

std::size_t slot_of(const KeyHash& h, Displacement d, std::size_t entry_count) {
  // Wraps modulo 2^32 before the remainder is taken. With f1 = 3, f2 = 10, the pair {2, 1} and 7
  // entries: 1 + 6 + 10 = 17, slot 3.
  const std::uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;  // unsigned 32-bit arithmetic
  return mixed % entry_count;
}

// splitmix64: a fixed sequence of well-spread candidate hash keys.
std::uint64_t candidate_key(std::uint64_t attempt) {
  std::uint64_t z = 0x4f72766e74696465ULL + attempt * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

constexpr int kKeyAttempts = 256;

// Tries to give every bucket a displacement pair under one hash key.
std::optional<PerfectLayout> try_layout(std::uint64_t key, std::span<const std::string> keys) {
  const std::size_t n = keys.size();
  PerfectLayout layout;
  layout.key = key;
  // An empty set gets no displacement pairs, which perfect_slot answers with no slot.
  if (n == 0) return layout;
  // Rounds up: 11 keys give (11 + 4) / 5 = 3 buckets.
  const std::size_t bucket_count = (n + kKeysPerDisplacement - 1) / kKeysPerDisplacement;
  std::vector<KeyHash> hashes;
  hashes.reserve(n);
  for (const std::string& text : keys) hashes.push_back(hash_key(key, text));

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // The fullest buckets are placed first, while most slots are still free. The stable sort keeps
  // equal buckets in index order, so the result is repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  layout.displacements.assign(bucket_count, Displacement{});
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  layout.key_at_slot.assign(n, kFree);
  // Slots tried for the current bucket carry the try's number, so a bucket whose own keys
  // collide is refused without clearing anything.
  std::vector<std::uint64_t> tried(n, 0);
  // Raised before each try, so the initial zeros in tried never match a try.
  std::uint64_t try_number = 0;
  std::vector<std::size_t> slots;

  for (std::size_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++try_number;
        slots.clear();
        bool fits = true;
        for (std::size_t member : members) {
          const std::size_t slot = slot_of(hashes[member], {d1, d2}, n);
          if (layout.key_at_slot[slot] != kFree || tried[slot] == try_number) {
            fits = false;
            break;
          }
          tried[slot] = try_number;
          slots.push_back(slot);
        }
        if (!fits) continue;
        // Slots are taken only once the whole bucket fits; slots[i] belongs to members[i] because
        // both follow the same order.
        for (std::size_t i = 0; i < members.size(); ++i) layout.key_at_slot[slots[i]] = members[i];
        layout.displacements[bucket] = {d1, d2};
        placed = true;
      }
    }
    // No pair below n fits this bucket, so the caller moves on to the next hash key.
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

std::optional<std::size_t> perfect_slot(std::span<const Displacement> displacements,
                                        std::size_t entry_count, std::uint64_t key,
                                        std::string_view text) {
  // Both sizes are divisors below, so neither may be zero.
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const KeyHash h = hash_key(key, text);
  return slot_of(h, displacements[h.g % displacements.size()], entry_count);
}

base::Result<std::vector<PerfectLayout>> place_key_sets(const std::vector<std::vector<std::string>>& sets) {
  // Equal texts share a slot under every hash key, so a repeat would otherwise use up all attempts
  // before failing.
  for (const auto& keys : sets) {
    std::unordered_set<std::string_view> seen;
    for (const std::string& text : keys) {
      if (!seen.insert(text).second) return base::fail("repeated key: " + text);
    }
  }
  for (std::uint64_t attempt = 0; attempt < kKeyAttempts; ++attempt) {
    const std::uint64_t key = candidate_key(attempt);
    std::vector<PerfectLayout> layouts;
    for (const auto& keys : sets) {
      auto layout = try_layout(key, keys);
      if (!layout) break;
      layouts.push_back(std::move(*layout));
    }
    // A set that could not be placed leaves the list short, and the layouts made under this key
    // are dropped.
    if (layouts.size() == sets.size()) return layouts;
  }
  return base::fail("no hash key gives every key its own slot");
}

}  // namespace config
