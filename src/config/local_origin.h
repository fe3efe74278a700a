#pragma once
// The local origin at which the program serves its embedded pages. The asset scheme is
// served in two forms, depending on the webview: WebKitGTK loads a custom scheme as
// "<scheme>://localhost", WebView2 as "http://<scheme>.localhost" (https when the window asks
// for it). Both are data here; this build serves the first.
#include <string>
#include <string_view>

namespace config {

// The program's own asset scheme.
inline constexpr std::string_view kAssetScheme = "ovapp";

enum class OriginForm {
  custom_scheme,  // "ovapp://localhost"
  http_host,      // "http://ovapp.localhost"
  https_host,     // "https://ovapp.localhost"
};

// The form this build's webview serves the asset scheme in.
inline constexpr OriginForm kLocalOriginForm = OriginForm::custom_scheme;

// The origin text of a form, without a trailing "/".
std::string local_origin(OriginForm form = kLocalOriginForm);

// The address of an asset path ("index.html") at the local origin.
std::string local_page_url(std::string_view asset_path, OriginForm form = kLocalOriginForm);

}  // namespace config
