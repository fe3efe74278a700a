/*
 * Checks the path from a folder of built web files to the table that answers requests. The fixture
 * writes a small bundle to a temporary folder, reads it back, builds the compressed bundle and
 * looks each file up again, while the later tests do the same comparison for the table compiled
 * into the program. Two orders run through it and must not be mixed: files are listed by plain
 * byte order of their keys, script hashes by the order of the upper-cased keys. Hashes are taken
 * over text with CR LF turned into LF, yet lookups return the original bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "config/asset_bundle.h"
#include "config/content_policy.h"
#include "config/embedded_assets.h"
#include "config/local_origin.h"
#include "config/serve_asset.h"
#include "policy_header.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::write_text;

// The size check counts the whole quoted source: 8 characters for the opening quote and sha256-,
// 44 for the base64 of 32 bytes, and 1 for the closing quote, which makes 53.
TEST(AssetBundle, ScriptHashesCoverTheTextWithLineFeedsOnly) {
  EXPECT_EQ(config::script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(config::script_hash_source("a\r\nb\r\n"), config::script_hash_source("a\nb\n"));
  EXPECT_NE(config::script_hash_source("a\rb"), config::script_hash_source("a\nb"));  // a lone CR stays
  EXPECT_NE(config::script_hash_source("a\r\r\nb"), config::script_hash_source("a\nb"));  // one pass: CR CR LF keeps a CR
  EXPECT_EQ(config::script_hash_source("x").size(), 53u);
}

// A tiny bundle shaped like the product's: chunks whose names sort differently once
// upper-cased, a worklet with CR LF line ends, a page, a style sheet, a nested asset.
class FixtureBundle : public ::testing::Test {
 protected:
  // The leading slash is cut from each key because joining a path with an absolute one would
  // discard the temporary folder and write to the root instead.
  void SetUp() override {
    for (const auto& [key, text] : files_) write_text(dir_.path() / key.substr(1), text);
  }
  TempDir dir_;
  // The map sorts its keys by byte value, so walking it gives the expected folder order without a
  // separate list. The font needs an explicit length, since a plain literal would end at its first
  // zero byte.
  const std::map<std::string, std::string> files_ = {
      {"/index.html", "<!doctype html><html><head></head><body></body></html>\n"},
      {"/metadata.json", "{\"version\":0}"},
      {"/_expo/static/css/xterm-1.css", ".x{}\n"},
      {"/_expo/static/js/web/__common-5.js", "common();\n"},
      {"/_expo/static/js/web/__expo-metro-runtime-6.js", "metro();\n"},
      {"/_expo/static/js/web/_layout-4.js", "layout();\n"},
      {"/_expo/static/js/web/[id]-3.js", "id();\n"},
      {"/_expo/static/js/web/addon-fit-1.js", "fit();\n"},
      {"/_expo/static/js/web/Beta-2.js", "beta();\n"},
      {"/_expo/static/js/web/xterm-2.js", "xterm();\n"},
      {"/worklets/orvantide-pcm-capture.js", "class Capture {}\r\nregisterProcessor('c', Capture);\r\n"},
      {"/assets/assets/fonts/a b.ttf", std::string("\x00\x01\x00\x00\x00", 5)},
  };
};

TEST_F(FixtureBundle, FolderKeysAreSlashPathsInByteOrder) {
  auto read = config::read_bundle_folder(dir_.path());
  ASSERT_TRUE(read) << read.error();
  std::vector<std::string> keys;
  for (const auto& file : *read) {
    keys.push_back(file.key);
    EXPECT_EQ(file.bytes, files_.at(file.key));
  }
  std::vector<std::string> expected;
  for (const auto& [key, _] : files_) expected.push_back(key);
  EXPECT_EQ(keys, expected);

  // A missing folder must come back as a failed result, not as an empty list that would build an
  // empty bundle.
  EXPECT_FALSE(config::read_bundle_folder(dir_.path() / "missing"));
}

TEST_F(FixtureBundle, HashesFollowTheUpperCasedPathOrderAndFilesKeepTheirBytes) {
  auto bundle = config::build_asset_bundle(*config::read_bundle_folder(dir_.path()), {.quality = 5});
  ASSERT_TRUE(bundle) << bundle.error();
  // Upper-casing moves letters below the bracket and the underscore: W is 0x57, [ is 0x5b and _ is
  // 0x5f. So worklets comes before _expo, and addon, Beta and xterm come before [id]. In the same
  // way _layout precedes __common, because L is 0x4c. Plain byte order would put worklets last and
  // addon after the underscore names.
  const std::vector<std::string> order = {
      "/worklets/orvantide-pcm-capture.js",  "/_expo/static/js/web/addon-fit-1.js",
      "/_expo/static/js/web/Beta-2.js",      "/_expo/static/js/web/xterm-2.js",
      "/_expo/static/js/web/[id]-3.js",      "/_expo/static/js/web/_layout-4.js",
      "/_expo/static/js/web/__common-5.js",  "/_expo/static/js/web/__expo-metro-runtime-6.js",
  };
  std::vector<std::string> expected;
  for (const auto& key : order) expected.push_back(config::script_hash_source(files_.at(key)));
  EXPECT_EQ(bundle->global_hashes, expected);

  const config::AssetTable table = bundle->table();
  EXPECT_EQ(config::list_assets(table).size(), files_.size());
  for (const auto& [key, text] : files_) EXPECT_EQ(config::lookup_asset(table, key), text) << key;
  // The text before the first line end, class Capture {}, is 16 characters long. Finding CR LF
  // there shows that the line-end change made for hashing does not leak into the stored file.
  EXPECT_EQ(config::lookup_asset(table, "/worklets/orvantide-pcm-capture.js")->find("\r\n"), 16u);
  // One displacement pair serves up to five keys, rounded up: 12 files give (12 + 4) / 5 = 3.
  EXPECT_EQ(bundle->file_displacements.size(), (files_.size() + 4) / 5);
  // Each stream's first bits declare its window: 1, then 22 - 17 in three bits.
  for (const std::string& stream : bundle->stored) EXPECT_EQ(stream[0] & 0x0f, 0x0b);

  // The one page has an entry of its own, with an empty list: it gets the global hashes only.
  EXPECT_EQ(bundle->page_keys, std::vector<std::string>{"/index.html"});
  EXPECT_EQ(bundle->page_displacements, (std::vector<config::Displacement>{{0, 0}}));
  // A page with an empty list of its own and a page without any entry must both end up with the
  // eight global hashes.
  EXPECT_EQ(config::page_hashes(table, "/index.html").size(), order.size());
  EXPECT_EQ(config::page_hashes(table, "/other.html").size(), order.size());
  EXPECT_EQ(config::page_hashes(table, "/index.html").front().text, expected.front());
}

// The bundle this build embedded (the stand-in, or the product bundle given to the build)
// against the folder it came from.
TEST(EmbeddedAssets, TableHoldsEveryFileOfTheGivenFolderWithItsHashes) {
  auto files = config::read_bundle_folder(OV_DASHBOARD_DIST);
  ASSERT_TRUE(files) << files.error();
  const config::AssetTable table = config::embedded_asset_table();
  EXPECT_EQ(config::list_assets(table).size(), files->size());
  // Files arrive in byte order of their keys, so the script keys are collected and sorted again in
  // hash order before they are compared with the table by position.
  std::vector<std::string> scripts;
  for (const auto& file : *files) {
    EXPECT_EQ(config::lookup_asset(table, file.key), file.bytes) << file.key;
    if (config::is_script_key(file.key)) scripts.push_back(file.key);
  }
  std::sort(scripts.begin(), scripts.end(),
            [](const std::string& a, const std::string& b) { return config::precedes_in_hash_order(a, b); });
  // The loop below indexes both lists with one counter, so a difference in length has to stop the
  // test here.
  ASSERT_EQ(table.global_hashes.size(), scripts.size());
  std::map<std::string, std::string> by_key;
  for (const auto& file : *files) by_key[file.key] = file.bytes;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(table.global_hashes[i].text, config::script_hash_source(by_key[scripts[i]])) << scripts[i];
  }

  // Asking for the bare origin must serve the index page unchanged. Its script-src then holds
  // 'self' and 'wasm-unsafe-eval' plus one hash per script, hence 2 + scripts.size(); a nonce
  // added for the page would break that count.
  const std::string origin = config::local_origin();
  const auto response = config::serve_asset(table, config::build_content_policy(), origin + "/", origin);
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.body, by_key["/index.html"]);
  const auto policy = config_testing::parse_policy_header(*response.header("Content-Security-Policy"));
  EXPECT_EQ(policy.at("script-src").size(), 2 + scripts.size());
}

TEST(EmbeddedAssets, StandInBundleIsShapedLikeTheProducts) {
  if (OV_PRODUCT_BUNDLE) GTEST_SKIP() << "a product bundle was given";
  auto files = config::read_bundle_folder(OV_DASHBOARD_DIST);
  ASSERT_TRUE(files);
  std::map<std::string, std::string> by_key;
  for (const auto& file : *files) by_key[file.key] = file.bytes;
  ASSERT_TRUE(by_key.count("/index.html") && by_key.count("/metadata.json"));
  const std::string& page = by_key["/index.html"];
  // The search restarts one byte after each hit, so it counts every place where the needle begins.
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = page.find(needle); at != std::string::npos; at = page.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_GE(count("<script src="), 3u);
  EXPECT_EQ(count("<script"), count("<script src="));  // no inline script
  EXPECT_EQ(count("<link rel=\"stylesheet\""), 1u);
  EXPECT_EQ(count("<style>"), 1u);
  // Each script has to mention at least one of the three bridge names, so a chunk that never
  // touches the bridge fails under its own key.
  for (const auto& [key, text] : by_key) {
    if (config::is_script_key(key)) {
      const bool uses_bridge = text.find("window.__ORVANTIDE__") != std::string::npos ||
                               text.find("ovInvoke") != std::string::npos || text.find("ovListen") != std::string::npos;
      EXPECT_TRUE(uses_bridge) << key;
    }
  }
}

// A product bundle given with -DDASHBOARD_DIST: its files, hashes and sizes per kind.
TEST(EmbeddedAssets, ProductBundleConformance) {
  if (!OV_PRODUCT_BUNDLE) GTEST_SKIP() << "no product bundle given (configure with -DDASHBOARD_DIST=...)";
  const config::AssetTable table = config::embedded_asset_table();
  // These figures belong to one particular bundle and change with it. They also check each other:
  // 196 files need (196 + 4) / 5 = 40 displacement pairs, and the file counts per suffix further
  // down add up to 196.
  EXPECT_EQ(config::list_assets(table).size(), 196u);
  EXPECT_EQ(table.files.displacements.size(), 40u);
  EXPECT_EQ(table.global_hashes.size(), 88u);
  EXPECT_EQ(table.page_hash_map.entries.size(), 1u);
  EXPECT_EQ(table.page_hash_map.entries[0].key, "/index.html");
  EXPECT_TRUE(table.page_hash_map.entries[0].value.empty());

  struct Kind {
    std::size_t files = 0;
    std::size_t decoded = 0;
  };
  std::map<std::string, Kind> kinds;
  for (const auto& entry : config::list_assets(table)) {
    const std::string key(entry.key);
    auto bytes = config::lookup_asset(table, key);
    ASSERT_TRUE(bytes) << key;
    // The suffix is what follows the last dot. A key without a dot would be used whole, because
    // npos + 1 wraps to 0, and would then show up as an extra kind in the size check below.
    Kind& kind = kinds[key.substr(key.rfind('.') + 1)];
    ++kind.files;
    kind.decoded += bytes->size();
  }
  // Each pair holds the number of files, then their total size in bytes after decompression.
  const std::map<std::string, std::pair<std::size_t, std::size_t>> expected = {
      {"js", {88, 12'655'630}}, {"jpg", {59, 5'950'183}}, {"png", {30, 432'982}}, {"ttf", {13, 3'490'948}},
      {"mp4", {3, 487'847}},    {"css", {1, 3'938}},      {"json", {1, 49}},    {"html", {1, 1'558}},
  };
  // This must come before the loop: kinds[suffix] inserts an empty entry for an absent suffix, so
  // a later size check could no longer tell what was really found.
  ASSERT_EQ(kinds.size(), expected.size());
  for (const auto& [suffix, figures] : expected) {
    EXPECT_EQ(kinds[suffix].files, figures.first) << suffix;
    EXPECT_EQ(kinds[suffix].decoded, figures.second) << suffix;
  }
  auto worklet = config::lookup_asset(table, "/worklets/orvantide-pcm-capture.js");
  ASSERT_TRUE(worklet);
  std::size_t crlf = 0;
  // Stepping by two skips the pair just counted. The exact number shows that the worklet kept its
  // CR LF line ends through compression.
  for (auto at = worklet->find("\r\n"); at != std::string::npos; at = worklet->find("\r\n", at + 2)) ++crlf;
  EXPECT_EQ(crlf, 32u);
}

}  // namespace
