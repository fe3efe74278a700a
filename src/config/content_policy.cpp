/*
 * Builds the configured security policy and turns it into the header of one served page.
 * build_content_policy fills a map from directive name to source text; compose_policy_header works
 * on a copy of that map, swaps the page's placeholders for nonces, and appends those nonces and
 * the matching hashes to the script and style directives. Since the page text is changed in the
 * same call, the header and that text belong together: a header sent with another copy of the page
 * would name nonces the page does not carry.
 */
#include "config/content_policy.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "base/crypto.h"
#include "config/deployment.h"

namespace config {
namespace {

std::string https(std::string_view host) { return "https://" + std::string(host); }
std::string wss(std::string_view host) { return "wss://" + std::string(host); }

// Outside services the dashboard reaches: speech, app-store lookups, video (and the map
// tiles of the header).
constexpr std::string_view kSpeechAgentHost = "agent.deepgram.com";
constexpr std::string_view kAppStoreLookupHost = "itunes.apple.com";
constexpr std::string_view kVideoEmbedHost = "www.youtube-nocookie.com";
constexpr std::string_view kVideoMainHost = "www.youtube.com";
constexpr std::string_view kSecondVideoPlayerHost = "player.vimeo.com";
constexpr std::string_view kThirdVideoHost = "www.loom.com";

// The local runtime's address, and the page store's scheme and its http form.
constexpr std::string_view kLocalRuntimeHttp = "http://127.0.0.1:8765";
constexpr std::string_view kLocalRuntimeWs = "ws://127.0.0.1:8765";
constexpr std::string_view kPageStoreScheme = "ovpage:";
constexpr std::string_view kPageStoreHttp = "http://ovpage.localhost";

std::string join_sources(const std::vector<std::string>& sources) {
  std::string text;
  for (const auto& source : sources) {
    if (!text.empty()) text += ' ';
    text += source;
  }
  return text;
}

// Whether the sources hold 'self' as one of their space-separated tokens.
bool has_self(std::string_view sources) {
  // Compares whole tokens, so 'self' inside a longer token does not count. Runs of blanks are
  // skipped; trailing blanks leave an empty last token, which matches nothing.
  std::size_t i = 0;
  while (i < sources.size()) {
    while (i < sources.size() && (sources[i] == ' ' || sources[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < sources.size() && sources[end] != ' ' && sources[end] != '\t') ++end;
    if (sources.substr(i, end - i) == "'self'") return true;
    i = end;
  }
  return false;
}

void append_source(std::string& sources, std::string_view source) {
  if (!sources.empty()) sources += ' ';
  sources += source;
}

// A 64-bit number from the system's random source, in decimal.
std::string fresh_nonce() {
  std::uint64_t value = 0;
  if (!base::random_bytes(&value, sizeof value)) {
    std::random_device device;  // also the system's source, through another door
    // Two draws of 32 bits fill the high and the low half.
    value = (std::uint64_t{device()} << 32) | device();
  }
  return std::to_string(value);
}

// Replaces every placeholder in the page by its own nonce; the nonces in order of appearance.
std::vector<std::string> fill_nonces(std::string& page_text, std::string_view placeholder) {
  std::vector<std::string> nonces;
  // The search resumes behind the inserted nonce, so replaced text is not scanned again. With two
  // placeholders the page gets two different numbers, and both must end up in the header.
  for (std::size_t at = page_text.find(placeholder); at != std::string::npos;
       at = page_text.find(placeholder, at)) {
    nonces.push_back(fresh_nonce());
    page_text.replace(at, placeholder.size(), nonces.back());
    at += nonces.back().size();
  }
  return nonces;
}

}  // namespace

ContentPolicy build_content_policy() {
  PolicyDirectives directives;
  directives.emplace("connect-src",
                     join_sources({"'self'", https(kServiceApiHost), wss(kServiceApiHost), std::string(kLocalRuntimeHttp),
                                   std::string(kLocalRuntimeWs), https(kServiceWebHost), https(kServiceVoiceHost),
                                   wss(kServiceVoiceHost), wss(kSpeechAgentHost), wss(kServiceMediaHost),
                                   https(kServiceMediaHost), https(kAppStoreLookupHost), https(kMapTileHost), "blob:",
                                   "data:"}));
  directives.emplace("default-src", "'self'");
  directives.emplace("font-src", "'self' data:");
  directives.emplace("frame-src",
                     join_sources({"'self'", std::string(kLocalRuntimeHttp), https(kServiceApiHost), https(kVideoEmbedHost),
                                   https(kVideoMainHost), https(kSecondVideoPlayerHost), https(kThirdVideoHost),
                                   std::string(kPageStoreScheme), std::string(kPageStoreHttp)}));
  directives.emplace("img-src", "'self' data: blob: https:");
  directives.emplace("media-src", "'self' blob: data: https:");
  // This directive is not verbatim, so compose_policy_header extends it for pages with nonces or
  // script hashes.
  directives.emplace(std::string(kScriptSrc), "'self' 'wasm-unsafe-eval'");
  directives.emplace(std::string(kStyleSrc), "'self' 'unsafe-inline'");
  directives.emplace("worker-src", "'self' blob:");

  ContentPolicy security;
  security.policy = std::move(directives);
  // Browsers ignore 'unsafe-inline' once a directive also lists a nonce or a hash. Keeping
  // style-src verbatim prevents such additions, so inline styles go on working.
  security.verbatim_directives = {std::string(kStyleSrc)};
  security.page_pattern = PagePattern::brownfield;
  return security;
}

std::string compose_policy_header(const ContentPolicy& security, const std::vector<ScriptHash>& hashes,
                                  std::string& page_text) {
  // A copy, so nonces of one page never leak into the configuration or the next header. Without a
  // configured policy the map starts empty.
  PolicyDirectives directives = security.policy.value_or(PolicyDirectives{});
  struct Step {
    std::string_view directive;
    std::string_view placeholder;
    HashKind kind;
  };
  for (const Step& step : {Step{kScriptSrc, kScriptNoncePlaceholder, HashKind::script},
                           Step{kStyleSrc, kStyleNoncePlaceholder, HashKind::style}}) {
    const auto& verbatim = security.verbatim_directives;
    // Skipping here also leaves this directive's placeholders in the page as they are.
    if (std::find(verbatim.begin(), verbatim.end(), step.directive) != verbatim.end()) continue;
    const std::vector<std::string> nonces = fill_nonces(page_text, step.placeholder);
    std::vector<std::string_view> sources;
    for (const ScriptHash& hash : hashes) {
      if (hash.kind == step.kind) sources.push_back(hash.text);
    }
    // Leaving early avoids creating a directive that was not configured: an empty script-src would
    // block scripts that default-src admits.
    if (nonces.empty() && sources.empty()) continue;
    // Creates an empty entry when the directive is missing, which then begins with 'self'. For the
    // built-in policy, a nonce 42 and one hash, the result is 'self' 'wasm-unsafe-eval' 'nonce-42'
    // followed by the hash source.
    std::string& entry = directives[std::string(step.directive)];
    if (!has_self(entry)) append_source(entry, "'self'");
    for (const auto& nonce : nonces) append_source(entry, "'nonce-" + nonce + "'");
    for (std::string_view source : sources) append_source(entry, source);
  }
  std::string header;
  // The map is unordered, so the sequence of directives may differ between builds; compare headers
  // by directive, not as whole strings.
  for (const auto& [name, sources] : directives) {
    if (!header.empty()) header += "; ";
    header += name;
    header += ' ';
    header += sources;
  }
  return header;
}

}  // namespace config
