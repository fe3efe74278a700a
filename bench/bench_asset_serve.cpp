// Serving the largest script of a bundle through the asset scheme, against a bare Brotli
// decode of the same stream: the scheme's own work (path rules, lookup, content type,
// headers) should cost little beside the decode (goal: serving at >= 0.9x the decode's speed).
//
// Two bundles: a synthetic one whose script has the size of the product's common chunk
// (9,950,382 bytes), and the bundle this build embedded.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <random>
#include <string>

#include "config/asset_bundle.h"
#include "config/content_policy.h"
#include "config/embedded_assets.h"
#include "config/local_origin.h"
#include "config/serve_asset.h"

namespace {

// JavaScript-like text that compresses about as well as a bundled chunk (roughly 4:1).
std::string synthetic_script(std::size_t size) {
  static const char* const kWords[] = {"function", "return", "const", "let", "this", "props", "state", "useEffect",
                                       "=>", "{", "}", "(", ")", ";", "null", "undefined", "export", "default",
                                       "import", "from", "React", "createElement", "children", "onPress"};
  std::mt19937 generator(42);
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) {
    text += kWords[generator() % std::size(kWords)];
    text += (generator() % 7 == 0) ? '\n' : ' ';
    if (generator() % 5 == 0) text += "_" + std::to_string(generator() % 100000);
  }
  text.resize(size);
  return text;
}

struct Fixture {
  config::AssetBundle bundle;
  std::string key;
  std::string stored;
  std::size_t decoded_size = 0;
};

const Fixture& synthetic() {
  static const Fixture fixture = [] {
    const std::string script = synthetic_script(9'950'382);
    auto bundle = config::build_asset_bundle(
        {{"/index.html", "<!doctype html><html></html>"}, {"/_expo/static/js/web/__common.js", script}},
        {.quality = 9});
    Fixture f{std::move(*bundle), "/_expo/static/js/web/__common.js", "", script.size()};
    f.stored = *config::find_in(f.bundle.table().files, f.key);
    return f;
  }();
  return fixture;
}

// The largest script of the embedded bundle, by decoded size.
std::pair<std::string, std::string> largest_embedded_script() {
  const config::AssetTable table = config::embedded_asset_table();
  std::pair<std::string, std::string> best;
  std::size_t best_size = 0;
  for (const auto& entry : config::list_assets(table)) {
    if (!config::is_script_key(entry.key)) continue;
    const auto bytes = config::lookup_asset(table, entry.key);
    if (bytes && bytes->size() >= best_size) {
      best_size = bytes->size();
      best = {std::string(entry.key), std::string(entry.value)};
    }
  }
  return best;
}

void serve(benchmark::State& state, const config::AssetTable& table, const std::string& key) {
  const config::ContentPolicy security = config::build_content_policy();
  const std::string origin = config::local_origin();
  const std::string url = origin + key + "?v=1";
  std::size_t bytes = 0;
  for (auto _ : state) {
    config::AssetResponse response = config::serve_asset(table, security, url, origin);
    bytes = response.body.size();
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void bare_decode(benchmark::State& state, const std::string& stored, std::size_t decoded_size) {
  std::string out;
  for (auto _ : state) {
    out.resize(decoded_size);
    std::size_t size = out.size();
    const auto result = BrotliDecoderDecompress(stored.size(), reinterpret_cast<const std::uint8_t*>(stored.data()),
                                                &size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out);
    out = std::string();  // each decode starts from a fresh buffer, as each served request does
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_size));
}

void BM_ServeSyntheticCommonChunk(benchmark::State& state) {
  serve(state, synthetic().bundle.table(), synthetic().key);
}
void BM_BareDecodeSyntheticCommonChunk(benchmark::State& state) {
  bare_decode(state, synthetic().stored, synthetic().decoded_size);
}
void BM_ServeEmbeddedLargestScript(benchmark::State& state) {
  static const auto script = largest_embedded_script();
  serve(state, config::embedded_asset_table(), script.first);
}
void BM_BareDecodeEmbeddedLargestScript(benchmark::State& state) {
  static const auto script = largest_embedded_script();
  static const std::size_t size = config::lookup_asset(config::embedded_asset_table(), script.first)->size();
  bare_decode(state, script.second, size);
}

BENCHMARK(BM_ServeSyntheticCommonChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecodeSyntheticCommonChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeEmbeddedLargestScript)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDecodeEmbeddedLargestScript)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
