/*
 * Builds the local origin's text for a form, and page addresses on top of it.
 */
#include "config/local_origin.h"

namespace config {

std::string local_origin(OriginForm form) {
  const std::string scheme(kAssetScheme);
  switch (form) {
    case OriginForm::custom_scheme:
      return scheme + "://localhost";
    case OriginForm::http_host:
      return "http://" + scheme + ".localhost";
    case OriginForm::https_host:
      return "https://" + scheme + ".localhost";
  }
  // Reached only when form holds a value outside the enumerators.
  return scheme + "://localhost";
}

std::string local_page_url(std::string_view asset_path, OriginForm form) {
  while (!asset_path.empty() && asset_path.front() == '/') asset_path.remove_prefix(1);
  return local_origin(form) + "/" + std::string(asset_path);
}

}  // namespace config
