/*
 * Decides whether a page may use a media device by comparing its URL's scheme and host with a
 * short list of origins. allowed_media_origins builds that list for the engine's style and
 * decide_media_request checks one URL against it. media_kind_name tells the caller whether a kind
 * is decided here at all.
 */
#include "media_perm/decision.h"

#include "base/text.h"

namespace media_perm {
namespace {

constexpr std::string_view kAssetScheme = "ovapp";

}  // namespace

std::vector<MediaOrigin> allowed_media_origins(port::LocalOriginStyle style) {
  const std::string scheme(kAssetScheme);
  switch (style) {
    case port::LocalOriginStyle::scheme_localhost: return {{scheme, "localhost"}};
    case port::LocalOriginStyle::http_subdomain:
      return {{"http", scheme + ".localhost"}, {"https", scheme + ".localhost"}};
  }
  return {};
}

port::PermissionDecision decide_media_request(std::string_view url, const std::vector<MediaOrigin>& allowed) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos) return port::PermissionDecision::deny;
  const std::string scheme = base::ascii_lower(url.substr(0, separator));
  const std::string_view rest = url.substr(separator + 3);
  const std::string host = base::ascii_lower(rest.substr(0, rest.find_first_of("/?#")));
  for (const MediaOrigin& origin : allowed) {
    if (origin.scheme == scheme && origin.host == host) return port::PermissionDecision::allow;
  }
  return port::PermissionDecision::deny;
}

std::string_view media_kind_name(port::PermissionKind kind) {
  switch (kind) {
    case port::PermissionKind::microphone: return "microphone";
    case port::PermissionKind::camera: return "camera";
    case port::PermissionKind::display_capture: return "display_capture";
    case port::PermissionKind::other: return "";
  }
  return "";
}

}  // namespace media_perm
