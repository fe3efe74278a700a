/*
 * Answers queries on the embedded dashboard's table through the perfect maps' find_in; only
 * lookup_asset decodes a stored stream, while the others hand out views.
 */
#include "config/asset_table.h"

#include "config/brotli_stream.h"

namespace config {

std::optional<std::string> lookup_asset(const AssetTable& table, std::string_view key) {
  const std::string_view* stored = find_in(table.files, key);
  if (!stored) return std::nullopt;
  return decode_brotli(*stored);
}

std::span<const MapEntry<std::string_view>> list_assets(const AssetTable& table) {
  return table.files.entries;
}

std::vector<ScriptHash> page_hashes(const AssetTable& table, std::string_view key) {
  std::vector<ScriptHash> hashes(table.global_hashes.begin(), table.global_hashes.end());
  // A page without its own entry still gets the global hashes.
  if (const auto* own = find_in(table.page_hash_map, key)) {
    hashes.insert(hashes.end(), own->begin(), own->end());
  }
  return hashes;
}

}  // namespace config
