/*
 * Drives asset serving end to end on bundles built in memory: fixture files are packed into a
 * bundle, looked up through its table, and the response's status, body and headers are compared
 * with the original bytes. The tests cover the candidates tried for a request path, the fallback
 * to the index page, the policy header that pages get, and the rules that turn a URL into a path
 * and a path into a key. One test damages stored entries and has to refresh the bundle's views
 * before it serves from them again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config/asset_bundle.h"
#include "config/content_policy.h"
#include "config/local_origin.h"
#include "config/serve_asset.h"
#include "policy_header.h"

namespace {

using namespace std::string_literals;
using config_testing::parse_policy_header;

const std::string kIndex = "<!doctype html><html><head><title>t</title></head><body>home</body></html>";
const std::string kScript = "console.log('worklet');\r\nexport {};\r\n";
// The s suffix keeps the zero bytes. Built from a plain character pointer, the string would end at
// the first zero, after four bytes.
const std::string kJpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s;
const std::string kSvg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>";

std::vector<config::BundleFile> fixture_files(bool with_index) {
  std::vector<config::BundleFile> files = {
      {"/app.js", kScript},
      {"/styles/site.css", "body{}"},
      {"/metadata.json", "{\"version\":0}"},
      {"/a b.txt", "spaced"},
      {"/guide.html", "<html><body>guide</body></html>"},
      {"/docs/index.html", "<html><body>docs</body></html>"},
      {"/img/photo.jpg", kJpeg},
      {"/fonts/x.ttf", "\x00\x01\x00\x00\x00\x10"s},
      {"/video/clip.mp4", "\x00\x00\x00\x18" "ftypisom\x00\x00\x02\x00"s},
      {"/img/logo.svg", kSvg},
  };
  // Without the index page the last fallback is gone, so a request that finds no file ends in an
  // error instead of a page.
  if (with_index) files.push_back({"/index.html", kIndex});
  return files;
}

config::AssetBundle fixture_bundle(bool with_index = true) {
  auto bundle = config::build_asset_bundle(fixture_files(with_index), {.quality = 5});
  EXPECT_TRUE(bundle.ok());
  return std::move(*bundle);
}

const std::string kOrigin = config::local_origin();

struct ServeCase {
  std::string url;
  std::string body;  // the file expected
  const char* content_type;
  // True for the rows answered with an HTML page; scripts, styles, images and other files are sent
  // without the policy header.
  bool has_policy;
};

TEST(ServeAsset, RequestUrlsFindTheirFileOrFallBackToTheIndex) {
  const config::AssetBundle bundle = fixture_bundle();
  const config::AssetTable table = bundle.table();
  const config::ContentPolicy security = config::build_content_policy();
  // A path is tried as itself, then with .html, then with /index.html. So /guide is found as
  // /guide.html, /docs misses twice and is found as /docs/index.html, and /settings misses all
  // three and gets the index page. Query, fragment and a trailing slash play no part in the
  // lookup, and a backslash counts as a slash.
  const ServeCase cases[] = {
      {kOrigin, kIndex, "text/html", true},
      {kOrigin + "/", kIndex, "text/html", true},
      {kOrigin + "/index.html", kIndex, "text/html", true},
      {kOrigin + "/index.html?x=1#top", kIndex, "text/html", true},
      {kOrigin + "/index.html/", kIndex, "text/html", true},
      {kOrigin + "//index.html", kIndex, "text/html", true},
      {kOrigin + "/./index.html", kIndex, "text/html", true},
      {kOrigin + "/settings", kIndex, "text/html", true},  // a route: tried as itself, .html, /index.html
      {kOrigin + "/guide", "<html><body>guide</body></html>", "text/html", true},
      {kOrigin + "/docs", "<html><body>docs</body></html>", "text/html", true},
      {kOrigin + "/docs/", "<html><body>docs</body></html>", "text/html", true},
      {kOrigin + "/app.js?v=3", kScript, "text/javascript", false},  // CR LF kept as stored
      {kOrigin + "/styles/site.css", "body{}", "text/css", false},
      {kOrigin + "/styles\\site.css", "body{}", "text/css", false},
      {kOrigin + "/metadata.json", "{\"version\":0}", "application/json", false},
      {kOrigin + "/a%20b.txt", "spaced", "text/plain", false},
      {kOrigin + "/img/photo.jpg", kJpeg, "image/jpeg", false},
      {kOrigin + "/fonts/x.ttf", "\x00\x01\x00\x00\x00\x10"s, "application/font-sfnt", false},
      {kOrigin + "/video/clip.mp4", "\x00\x00\x00\x18" "ftypisom\x00\x00\x02\x00"s, "video/mp4", false},
      {kOrigin + "/img/../app.js", kIndex, "text/html", true},  // ".." stays in the key: no file
      {kOrigin + "/img/logo.svg", kSvg, "image/svg+xml", false},  // never sniffed (it would read as XML)
      // A request that falls back to the index page gets the page's type, whatever its
      // own path ends in: one of each class of the extension table.
      {kOrigin + "/missing.js", kIndex, "text/html", true},
      {kOrigin + "/missing.svg", kIndex, "text/html", true},
      {kOrigin + "/img/missing.svg", kIndex, "text/html", true},
      {kOrigin + "/missing.css", kIndex, "text/html", true},
      {kOrigin + "/missing.csv", kIndex, "text/html", true},
      {kOrigin + "/missing.ico", kIndex, "text/html", true},
      {kOrigin + "/missing.json", kIndex, "text/html", true},
      {kOrigin + "/missing.jsonld", kIndex, "text/html", true},
      {kOrigin + "/missing.mp4", kIndex, "text/html", true},
      {kOrigin + "/missing.bin", kIndex, "text/html", true},
      {kOrigin + "/missing.rtf", kIndex, "text/html", true},
      {kOrigin + "/missing.txt", kIndex, "text/html", true},
      {kOrigin + "/C:/app.js", kIndex, "text/html", true},
      {"https://example.com/app.js", kIndex, "text/html", true},  // another origin: the empty path
      {config::local_origin(config::OriginForm::http_host) + "/app.js", kIndex, "text/html", true},
  };
  for (const auto& c : cases) {
    const config::AssetResponse response = config::serve_asset(table, security, c.url, kOrigin);
    EXPECT_EQ(response.status, 200) << c.url;
    EXPECT_EQ(response.body, c.body) << c.url;
    EXPECT_EQ(response.header("Content-Type"), c.content_type) << c.url;
    // The header repeats the origin passed in, also for the rows whose URL belongs to another
    // origin.
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), kOrigin) << c.url;
    EXPECT_EQ(response.header("Content-Security-Policy").has_value(), c.has_policy) << c.url;
  }
}

TEST(ServeAsset, IndexPolicyIsTheConfiguredSetWithTheScriptHashesAppended) {
  const config::AssetBundle bundle = fixture_bundle();
  const config::ContentPolicy security = config::build_content_policy();
  const auto response = config::serve_asset(bundle.table(), security, kOrigin + "/", kOrigin);
  ASSERT_TRUE(response.header("Content-Security-Policy"));
  const auto policy = parse_policy_header(*response.header("Content-Security-Policy"));
  // The map holds one entry per directive name, so nine counts distinct names. A trailing "; " in
  // the header would add an entry with an empty name and make it ten.
  EXPECT_EQ(policy.size(), 9u);
  // The configured sources keep their order, and the hash of /app.js, the one script in the
  // fixture, follows them.
  EXPECT_EQ(policy.at("script-src"), (std::vector<std::string>{"'self'", "'wasm-unsafe-eval'",
                                                                config::script_hash_source(kScript)}));
  // This directive must gain no hash or nonce: browsers ignore 'unsafe-inline' in a list that has
  // one, and inline styles would stop working.
  EXPECT_EQ(policy.at("style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  // The other directives must arrive as configured. Splitting the configured text into words makes
  // spacing irrelevant but keeps the order of the sources.
  for (const auto& [name, sources] : *security.policy) {
    if (name != "script-src") {
      EXPECT_EQ(policy.at(name), config_testing::words(sources)) << name;
    }
  }
}

TEST(ServeAsset, NothingToServeIsAnErrorNamingTheRequestPath) {
  const config::AssetBundle bundle = fixture_bundle(/*with_index=*/false);
  const config::ContentPolicy security = config::build_content_policy();
  // The message names the decoded path and not the URL: /a%20c.txt?q loses its query and becomes
  // "a c.txt", and the bare origin becomes index.html.
  const struct {
    std::string url;
    const char* body;
  } cases[] = {
      {kOrigin + "/settings", "asset not found: settings"},
      {kOrigin, "asset not found: index.html"},
      {kOrigin + "/a%20c.txt?q", "asset not found: a c.txt"},
      {kOrigin + "/%FF", "asset not found: \xEF\xBF\xBD"},  // invalid UTF-8 becomes U+FFFD
  };
  for (const auto& c : cases) {
    const auto response = config::serve_asset(bundle.table(), security, c.url, kOrigin);
    EXPECT_EQ(response.status, 500) << c.url;
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.header("Content-Type"), "text/plain");
    // An error needs this header too: without it a page on another origin could not read the
    // status or the text.
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), kOrigin);
    EXPECT_FALSE(response.header("Content-Security-Policy"));
  }
}

TEST(ServeAsset, AStreamThatDoesNotDecodeFallsThroughToTheNextCandidate) {
  config::AssetBundle bundle = fixture_bundle();
  const config::ContentPolicy security = config::build_content_policy();
  // Gives an entry's position in file_keys, which is also its index in stored. The key must exist,
  // since a miss would give the index one past the end.
  auto slot_of = [&](const std::string& key) {
    return std::find(bundle.file_keys.begin(), bundle.file_keys.end(), key) - bundle.file_keys.begin();
  };
  bundle.stored[slot_of("/guide.html")] = "not a stream";
  // Assigning to a stored string can move its bytes, so the views are refreshed before another
  // table is taken from the bundle.
  bundle.refresh_views();
  auto response = config::serve_asset(bundle.table(), security, kOrigin + "/guide", kOrigin);
  EXPECT_EQ(response.status, 200);
  // The path has no file of its own, /guide.html no longer decodes and /guide/index.html doesn't
  // exist, which leaves the index page.
  EXPECT_EQ(response.body, kIndex);

  bundle.stored[slot_of("/index.html")] = "not a stream either";
  bundle.refresh_views();
  response = config::serve_asset(bundle.table(), security, kOrigin + "/guide", kOrigin);
  // With the index damaged too, no candidate is left. The outcome equals that of a missing file,
  // and the message names the requested path, not the index page that failed last.
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "asset not found: guide");
}

TEST(ServeAsset, PagesGetTheirNoncesAndAPolicyWithoutScriptSrcGainsOne) {
  // The page holds the placeholder where its nonce belongs. Serving has to put one and the same
  // value here and into script-src, or the browser would refuse the script tag.
  const std::string page = "<html><script nonce=\"" + std::string(config::kScriptNoncePlaceholder) +
                           "\" src=\"app.js\"></script></html>";
  auto bundle = config::build_asset_bundle({{"/index.html", page}, {"/app.js", kScript}}, {.quality = 5});
  ASSERT_TRUE(bundle);
  config::ContentPolicy security;
  // Only default-src is configured, so script-src has to be created. It starts with 'self', then
  // takes the page's nonce and the hash of /app.js: three sources in all.
  security.policy = config::PolicyDirectives{{"default-src", "'self'"}};
  const auto response = config::serve_asset(bundle->table(), security, kOrigin, kOrigin);
  const auto policy = parse_policy_header(*response.header("Content-Security-Policy"));
  ASSERT_EQ(policy.at("script-src").size(), 3u);
  EXPECT_EQ(policy.at("script-src")[0], "'self'");
  const std::string nonce_source = policy.at("script-src")[1];
  EXPECT_EQ(policy.at("script-src")[2], config::script_hash_source(kScript));
  // The source is written as 'nonce-VALUE' with its quotes. The 7 characters up to the dash and
  // the closing quote are cut off, hence the length minus 8: 'nonce-abc' has 11 characters, and 3
  // are taken from position 7.
  const std::string nonce = nonce_source.substr(7, nonce_source.size() - 8);
  EXPECT_NE(response.body.find("nonce=\"" + nonce + "\""), std::string::npos);

  // Without a policy a page is sent as stored, with no header.
  const auto plain = config::serve_asset(bundle->table(), config::ContentPolicy{}, kOrigin, kOrigin);
  EXPECT_EQ(plain.body, page);
  EXPECT_FALSE(plain.header("Content-Security-Policy"));
}

TEST(ServeAsset, RequestPathAndAssetKeyRules) {
  const struct {
    std::string url;
    const char* path;
  } paths[] = {
      {kOrigin, "index.html"},          {kOrigin + "/", "index.html"},        {kOrigin + "?a", "index.html"},
      {kOrigin + "/#frag", "index.html"}, {kOrigin + "/a/b/", "a/b"},          {kOrigin + "/%2Fx", "/x"},
      {kOrigin + "/%zz", "%zz"},         {kOrigin + "/%4", "%4"},              {"other://x/a.js", "index.html"},
  };
  // One leading slash is removed, so /%2Fx keeps the decoded one and gives /x. An escape that is
  // cut short or not hexadecimal stays as written, and a URL of another origin counts as the empty
  // path, which reads as index.html.
  for (const auto& c : paths) EXPECT_EQ(config::request_path_of(c.url, kOrigin), c.path) << c.url;

  const struct {
    const char* path;
    const char* key;
  } keys[] = {
      {"index.html", "/index.html"}, {"a//b", "/a/b"},          {"a\\b\\c.js", "/a/b/c.js"},
      {"./a/./b", "/a/b"},           {"a/../b", "/a/../b"},     {"/a/", "/a"},
  };
  // A key starts with a single slash; empty and "." segments are dropped. A ".." segment is kept
  // and not resolved, so a/../b becomes /a/../b and doesn't match the file /b.
  for (const auto& c : keys) EXPECT_EQ(config::asset_key(c.path), c.key) << c.path;
}

TEST(LocalOrigin, BothWebviewFormsAreKnownAndThisBuildServesTheSchemeForm) {
  // The scheme form carries the name as its scheme; the two host forms carry it in the host, as
  // ovapp.localhost.
  EXPECT_EQ(config::local_origin(config::OriginForm::custom_scheme), "ovapp://localhost");
  EXPECT_EQ(config::local_origin(config::OriginForm::http_host), "http://ovapp.localhost");
  EXPECT_EQ(config::local_origin(config::OriginForm::https_host), "https://ovapp.localhost");
  // Without an argument the build's own form is returned. The fixture's origin comes from the same
  // call, which is why the http_host row in the serving test counts as a foreign origin.
  EXPECT_EQ(config::local_origin(), "ovapp://localhost");
  EXPECT_EQ(config::local_page_url("index.html"), "ovapp://localhost/index.html");
}

}  // namespace
