#pragma once
// Static perfect-hash maps (compress, hash and displace). A map is a list of displacement
// pairs and a list of entries in slot order: a key's hash picks a pair, the pair turns the
// hash into the key's slot, and only the entry in that slot is compared with the key.
// Lookup is run-time code; placing keys is done once, by the build step that embeds the
// dashboard (and by tests).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace config {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
  bool operator==(const Displacement&) const = default;
};

template <class Value>
struct MapEntry {
  std::string_view key;  // UTF-8, compared byte for byte
  Value value;
};

template <class Value>
struct PerfectMap {
  std::span<const Displacement> displacements;
  std::span<const MapEntry<Value>> entries;  // in slot order
  std::uint64_t key = 0;                     // the second SipHash key word; the first is 0
};

// One displacement pair serves this many keys, rounded up.
inline constexpr std::size_t kKeysPerDisplacement = 5;

// The slot that `text` hashes to in a map of `entry_count` entries; none when the map has no
// displacement pairs (then nothing is hashed).
std::optional<std::size_t> perfect_slot(std::span<const Displacement> displacements,
                                        std::size_t entry_count, std::uint64_t key,
                                        std::string_view text);

// The value stored under exactly `text`, or null. Only the entry in the key's slot is
// compared, so a key that hashes onto another key's slot is absent.
template <class Value>
const Value* find_in(const PerfectMap<Value>& map, std::string_view text) {
  const auto slot = perfect_slot(map.displacements, map.entries.size(), map.key, text);
  if (!slot || *slot >= map.entries.size()) return nullptr;
  const MapEntry<Value>& entry = map.entries[*slot];
  return entry.key == text ? &entry.value : nullptr;
}

// Where each key goes: the hash key, ceil(n / 5) displacement pairs, and for every slot the
// index of the input key that sits there.
struct PerfectLayout {
  std::uint64_t key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> key_at_slot;
};

// Places each set of distinct keys so that every key has its own slot, all sets under one
// shared hash key. The search is deterministic: the same sets give the same layouts. Fails on
// a key repeated within a set, or when no hash key tried places every set.
base::Result<std::vector<PerfectLayout>> place_key_sets(const std::vector<std::vector<std::string>>& sets);

}  // namespace config
