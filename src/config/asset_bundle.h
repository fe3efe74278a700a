#pragma once
// Turning a dashboard folder into an asset table: the work of the build step that embeds the
// bundle, kept here so the tool and the tests run the same code. An AssetBundle owns what a
// generated table holds as static data; `table()` views it as the run-time table.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/asset_table.h"
#include "config/brotli_stream.h"

namespace config {

struct BundleFile {
  std::string key;    // "/" + the path relative to the folder, with "/" separators
  std::string bytes;  // the file's exact bytes
};

// Every regular file under `folder`, in byte order of the keys.
base::Result<std::vector<BundleFile>> read_bundle_folder(const std::filesystem::path& folder);

// Script files (".js") get a hash source; HTML pages (".html") an entry of the page map.
bool is_script_key(std::string_view key);
bool is_page_key(std::string_view key);

// The policy's hash source for a script: "'sha256-" + base64 of the SHA-256 of the text with
// every CR LF turned into LF + "'". The stored file keeps its own line ends.
std::string script_hash_source(std::string_view script_text);

// The order of the global hashes: script keys compared upper-cased, byte by byte (so "[" and
// "_" come after the letters); keys equal but for case in their own byte order.
bool precedes_in_hash_order(std::string_view a, std::string_view b);

struct BundleOptions {
  int quality = kBrotliQuality;
  int window_bits = kBrotliWindowBits;
  unsigned threads = 0;  // 0: one per processor
};

struct AssetBundle {
  std::uint64_t key = 0;  // shared by both maps
  std::vector<Displacement> file_displacements;
  std::vector<std::string> file_keys;  // slot order
  std::vector<std::string> stored;     // slot order, one Brotli stream each
  std::vector<std::string> global_hashes;  // hash sources, in hash order
  std::vector<Displacement> page_displacements;
  std::vector<std::string> page_keys;                     // slot order
  std::vector<std::vector<std::string>> page_own_hashes;  // slot order

  AssetBundle() = default;
  AssetBundle(const AssetBundle&) = delete;  // the views point into this object's buffers
  AssetBundle& operator=(const AssetBundle&) = delete;
  AssetBundle(AssetBundle&&) = default;
  AssetBundle& operator=(AssetBundle&&) = default;

  // The run-time table over this bundle; valid while the bundle lives.
  AssetTable table() const;

  // Rebuilds the views after the fields above were filled or changed.
  void refresh_views();

 private:
  std::vector<MapEntry<std::string_view>> file_entries_;
  std::vector<ScriptHash> global_views_;
  std::vector<std::vector<ScriptHash>> page_hash_views_;
  std::vector<MapEntry<std::span<const ScriptHash>>> page_entries_;
};

// Compresses every file, computes the script hashes and places both maps.
base::Result<AssetBundle> build_asset_bundle(const std::vector<BundleFile>& files,
                                             const BundleOptions& options = {});

}  // namespace config
