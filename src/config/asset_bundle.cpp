/*
 * Turns a folder of files into a bundle of Brotli streams placed for keyed lookup, together with
 * the script hashes for a content policy. read_bundle_folder yields files in key order;
 * build_asset_bundle places the keys, compresses the contents, arranges both by slot and hashes
 * the scripts. refresh_views then derives the entry lists that table() hands out, so it has to run
 * again after the keys, streams or hashes change.
 */
#include "config/asset_bundle.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/crypto.h"
#include "base/files.h"
#include "base/thread.h"

namespace config {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Drops a CR only when an LF follows, so a lone CR survives: "a\r\nb\rc" becomes "a\nb\rc".
std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Compresses every file on a few threads; the first failure wins.
base::Result<std::vector<std::string>> compress_all(const std::vector<BundleFile>& files,
                                                    const BundleOptions& options) {
  std::vector<std::string> streams(files.size());
  std::vector<std::string> errors(files.size());
  std::atomic<std::size_t> next{0};
  unsigned thread_count = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  // No more threads than files, and at least one: 8 threads for 3 files become 3, and an empty
  // list still gives 1.
  thread_count = static_cast<unsigned>(std::min<std::size_t>(thread_count, std::max<std::size_t>(files.size(), 1)));
  auto work = [&] {
    // The atomic counter hands each index to one thread, so the slots of `streams` and `errors`
    // need no lock.
    for (std::size_t i = next++; i < files.size(); i = next++) {
      auto stream = encode_brotli(files[i].bytes, options.quality, options.window_bits);
      if (stream) {
        streams[i] = std::move(*stream);
      } else {
        errors[i] = files[i].key + ": " + stream.error();
      }
    }
  };
  std::vector<base::Thread> workers;
  // Counting starts at 1 because the calling thread works too. If the system refuses a worker, its
  // join does nothing and the remaining threads take its share from the counter.
  for (unsigned t = 1; t < thread_count; ++t) workers.push_back(base::spawn_thread("asset-compress", work));
  work();
  for (auto& worker : workers) worker.join();
  // Read only after the joins. First means first in file order, not in time: if files 3 and 7
  // fail, the error of file 3 is returned.
  for (const auto& error : errors) {
    if (!error.empty()) return base::fail(error);
  }
  return streams;
}

}  // namespace

base::Result<std::vector<BundleFile>> read_bundle_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    return base::fail("not a folder: " + folder.string());
  }
  std::vector<BundleFile> files;
  std::filesystem::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto bytes = base::read_file(it->path());
    if (!bytes) return base::fail("cannot read " + it->path().string() + ": " + bytes.error());
    // Keys are relative to the folder, with a leading slash and forward slashes on every system:
    // js/app.js inside it becomes "/js/app.js".
    files.push_back({"/" + std::filesystem::relative(it->path(), folder).generic_string(), std::move(*bytes)});
  }
  // A failed step of the iterator ends the loop with `ec` set; without this test a partial listing
  // would pass as complete.
  if (ec) return base::fail("cannot list " + folder.string() + ": " + ec.message());
  // Directory iteration has no specified order, so sorting keeps the result independent of the
  // file system.
  std::sort(files.begin(), files.end(), [](const BundleFile& a, const BundleFile& b) { return a.key < b.key; });
  return files;
}

bool is_script_key(std::string_view key) { return ends_with(key, ".js"); }
bool is_page_key(std::string_view key) { return ends_with(key, ".html"); }

// Produces a quoted Content Security Policy source. The 32 digest bytes become 44 base64
// characters, and line endings are normalised first, so CRLF and LF copies of a script hash alike.
std::string script_hash_source(std::string_view script_text) {
  const auto digest = base::sha256(crlf_to_lf(script_text));
  return "'sha256-" + base::base64_encode({reinterpret_cast<const char*>(digest.data()), digest.size()}) + "'";
}

// Compares in upper case, which matters for characters between the two letter ranges: '_' (0x5F)
// sorts after 'A' (0x41), so "/aab.js" precedes "/a_b.js", the reverse of plain byte order. Keys
// that differ only in case fall back to byte order, which keeps the order strict.
bool precedes_in_hash_order(std::string_view a, std::string_view b) {
  std::string upper_a(a), upper_b(b);
  for (char& c : upper_a) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (char& c : upper_b) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper_a != upper_b) return upper_a < upper_b;
  return a < b;
}

AssetTable AssetBundle::table() const {
  AssetTable table;
  table.files = {file_displacements, file_entries_, key};
  table.global_hashes = global_views_;
  table.page_hash_map = {page_displacements, page_entries_, key};
  return table;
}

// Rebuilds the derived lists from scratch, so it can be called repeatedly. `stored` must match
// `file_keys` slot for slot, and `page_own_hashes` must match `page_keys`, because they are
// indexed together. The page hash lists are completed before the page entries pick them up.
void AssetBundle::refresh_views() {
  file_entries_.clear();
  for (std::size_t slot = 0; slot < file_keys.size(); ++slot) file_entries_.push_back({file_keys[slot], stored[slot]});
  global_views_.clear();
  for (const auto& text : global_hashes) global_views_.push_back({HashKind::script, text});
  page_hash_views_.clear();
  for (const auto& own : page_own_hashes) {
    auto& views = page_hash_views_.emplace_back();
    for (const auto& text : own) views.push_back({HashKind::script, text});
  }
  page_entries_.clear();
  for (std::size_t slot = 0; slot < page_keys.size(); ++slot) {
    page_entries_.push_back({page_keys[slot], page_hash_views_[slot]});
  }
}

base::Result<AssetBundle> build_asset_bundle(const std::vector<BundleFile>& files, const BundleOptions& options) {
  std::vector<std::string> file_keys, page_keys, script_keys;
  for (const auto& file : files) {
    file_keys.push_back(file.key);
    if (is_page_key(file.key)) page_keys.push_back(file.key);
  }
  // Both key sets are placed in one call because table() gives the file map and the page map the
  // same hash key. A placement failure returns before any compression starts.
  auto layouts = place_key_sets({file_keys, page_keys});
  if (!layouts) return base::fail(layouts.error());
  auto streams = compress_all(files, options);
  if (!streams) return base::fail(streams.error());

  AssetBundle bundle;
  bundle.key = (*layouts)[0].key;
  bundle.file_displacements = (*layouts)[0].displacements;
  // `key_at_slot` names the input file for each slot: with {2, 0, 1}, files[2] lands in slot 0.
  // Key and stream are appended together so that they share a slot.
  for (std::size_t index : (*layouts)[0].key_at_slot) {
    bundle.file_keys.push_back(files[index].key);
    bundle.stored.push_back(std::move((*streams)[index]));
  }

  std::vector<const BundleFile*> scripts;
  for (const auto& file : files) {
    if (is_script_key(file.key)) scripts.push_back(&file);
  }
  // The hash list follows its own order, independent of slots and of the order of `files`. Sorting
  // pointers avoids moving the file contents.
  std::sort(scripts.begin(), scripts.end(),
            [](const BundleFile* a, const BundleFile* b) { return precedes_in_hash_order(a->key, b->key); });
  for (const BundleFile* script : scripts) bundle.global_hashes.push_back(script_hash_source(script->bytes));

  // A page's own list would carry hashes that only that page needs; the bundle's pages load
  // their scripts by address, which the global list covers, so every list is empty.
  bundle.page_displacements = (*layouts)[1].displacements;
  for (std::size_t index : (*layouts)[1].key_at_slot) {
    bundle.page_keys.push_back(page_keys[index]);
    // An empty list is still added for each page, since refresh_views looks one up for every page
    // slot.
    bundle.page_own_hashes.emplace_back();
  }
  bundle.refresh_views();
  return bundle;
}

}  // namespace config
