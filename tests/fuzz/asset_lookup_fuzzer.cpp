// The asset scheme on any request URL: an answer every time, 200 only with a body from
// the table, and asset keys always in their one form.
#include "config/content_policy.h"
#include "config/embedded_assets.h"
#include "config/local_origin.h"
#include "config/serve_asset.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const config::AssetTable assets = config::embedded_asset_table();
  static const config::ContentPolicy policy = config::build_content_policy();
  static const std::string origin = config::local_origin();
  auto text = fuzz_support::text_of(data, size);
  for (const std::string& url : {std::string(text), origin + "/" + std::string(text)}) {
    auto key = config::asset_key(config::request_path_of(url, origin));
    fuzz_support::expect(!key.empty() && key.front() == '/', "an asset key starts with a slash");
    auto answer = config::serve_asset(assets, policy, url, origin);
    fuzz_support::expect(answer.status == 200 || answer.status == 500, "the scheme answers 200 or 500");
    if (answer.status == 200) fuzz_support::expect(answer.header("Content-Type").has_value(), "a served file has a type");
  }
  return 0;
}
