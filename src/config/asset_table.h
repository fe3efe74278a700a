#pragma once
// The embedded dashboard: every file of the bundle keyed by its path ("/index.html"), stored as
// one Brotli stream, with the script hashes that the pages' security policy admits. The table
// refers only to static, read-only data; copying it copies views.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/perfect_map.h"

namespace config {

enum class HashKind { script, style };

// One hash source of the security policy, exactly as written into it:
// "'sha256-" + 44 base64 characters + "'".
struct ScriptHash {
  HashKind kind = HashKind::script;
  std::string_view text;
  bool operator==(const ScriptHash&) const = default;
};

struct AssetTable {
  PerfectMap<std::string_view> files;                  // asset key -> stored Brotli stream
  std::span<const ScriptHash> global_hashes;           // added to the policy of every page
  PerfectMap<std::span<const ScriptHash>> page_hash_map;  // page's asset key -> its own hashes
};

// The decoded bytes of the file under `key`; none when no entry has exactly that key or its
// stream does not decode. Decodes afresh on every call.
std::optional<std::string> lookup_asset(const AssetTable& table, std::string_view key);

// Every entry of the file map in slot order, as (key, stored bytes); nothing is decoded.
std::span<const MapEntry<std::string_view>> list_assets(const AssetTable& table);

// The hash sources for the page under `key`: all global hashes in table order, then the
// page's own list when the page map holds the key.
std::vector<ScriptHash> page_hashes(const AssetTable& table, std::string_view key);

}  // namespace config
