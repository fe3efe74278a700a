/*
 * Builds the update request's address and judges what comes back. fill_endpoint puts the machine's
 * names and the running version into the configured endpoint, parse_release_record turns the
 * answer into a ReleaseRecord or one typed error, is_newer_version compares versions, and
 * check_transport decides whether an address may be fetched. Parsing a record does not check its
 * transport: a file URL parses here, yet check_transport refuses it. Nothing is kept between
 * calls.
 */
#include "updater/release.h"

#include <sys/utsname.h>

#include "access/url_parts.h"
#include "base/json.h"
#include "config/semantic_version.h"

namespace updater {
namespace {

using framework::UpdaterError;
using framework::UpdaterErrorKind;

UpdaterError error_of(UpdaterErrorKind kind, std::string text) { return UpdaterError{kind, std::move(text)}; }

// An address taken apart as page URLs are: only a file URL may lack a host.
base::Result<access_control::UrlParts> read_address(std::string_view url) {
  auto parts = access_control::split_any_url(url);
  if (parts && parts->host.empty() && parts->scheme != "file") return base::fail("no host");
  return parts;
}

// Works byte by byte, so a UTF-8 character becomes several escapes; "1.2.0+5" becomes "1.2.0%2B5".
// The bytes are read as unsigned char because a negative value would index outside kHex.
std::string url_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that contains the searched text cannot
  // make this loop forever.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Also matches the encoded braces written with lower-case hex digits.
void replace_placeholder(std::string& text, std::string_view name, std::string_view value) {
  std::string encoded_value = url_encoded(value);
  std::string plain = "{{" + std::string(name) + "}}";
  replace_all(text, plain, encoded_value);
  replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", encoded_value);
  replace_all(text, "%7b%7b" + std::string(name) + "%7d%7d", encoded_value);
}

// Strips every leading "v", as the launch check does, so "v1.2.0" and "1.2.0" read alike.
base::Result<config::SemanticVersion> version_of(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return config::parse_semantic_version(text);
}

// Null for a missing field and for one of another type alike. The pointer aims into the object, so
// it must not be used once the object is moved or changed.
const base::Json* text_field(const base::Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &*found;
}

}  // namespace

UpdateTarget this_update_target() {
  UpdateTarget target{"linux", "x86_64", "deb"};
  struct utsname names {};
  // The preset "x86_64" stays when uname fails or names no machine.
  if (::uname(&names) == 0 && names.machine[0] != '\0') target.arch = names.machine;
  return target;
}

std::string fill_endpoint(std::string_view endpoint, const UpdateTarget& target, std::string_view current_version) {
  std::string url(endpoint);
  replace_placeholder(url, "target", target.target);
  replace_placeholder(url, "arch", target.arch);
  replace_placeholder(url, "current_version", current_version);
  replace_placeholder(url, "bundle_type", target.bundle_type);
  return url;
}

std::variant<ReleaseRecord, UpdaterError> parse_release_record(std::string_view body) {
  // With exceptions switched off, bad JSON comes back as a discarded value, which the next test
  // turns into an error.
  base::Json value = base::Json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return error_of(UpdaterErrorKind::serialization, "the release record is not a JSON object");
  }
  const base::Json* version = text_field(value, "version");
  const base::Json* url = text_field(value, "url");
  const base::Json* signature = text_field(value, "signature");
  if (!version || !url || !signature) {
    return error_of(UpdaterErrorKind::invalid_format, "the release record lacks its version, url or signature");
  }
  ReleaseRecord record;
  record.release.version = version->get<std::string>();
  record.release.download_url = url->get<std::string>();
  record.release.signature = signature->get<std::string>();
  if (!version_of(record.release.version)) {
    return error_of(UpdaterErrorKind::semver, "the release's version is not a semantic version");
  }
  if (auto notes = value.find("notes"); notes != value.end() && !notes->is_null()) {
    if (!notes->is_string()) return error_of(UpdaterErrorKind::invalid_format, "the release notes are not a text");
    record.release.notes = notes->get<std::string>();
  }
  // Unlike notes and size, a date of the wrong type is passed over and does not fail the record.
  if (const base::Json* date = text_field(value, "pub_date")) record.release.date = date->get<std::string>();
  if (auto size = value.find("size"); size != value.end() && !size->is_null()) {
    // A negative or fractional size, such as -1 or 1.5, fails the whole record; null counts as
    // absent.
    if (!size->is_number_unsigned()) return error_of(UpdaterErrorKind::invalid_format, "the release size is not a count");
    record.size = size->get<std::uint64_t>();
  }
  if (!read_address(record.release.download_url)) {
    return error_of(UpdaterErrorKind::url_parse, "the release's address can't be parsed");
  }
  // Must stay last: the move empties the object that the field pointers and lookups above read
  // from.
  record.release.raw = std::move(value);
  return record;
}

std::variant<bool, UpdaterError> is_newer_version(std::string_view candidate, std::string_view current) {
  auto next = version_of(candidate);
  auto running = version_of(current);
  if (!next || !running) return error_of(UpdaterErrorKind::semver, "a version is not a semantic version");
  // An equal version is not newer. The variant then holds false, which is an answer and not a
  // failure, so callers must test which alternative is held before reading the bool.
  return config::compare_precedence(*next, *running) == std::strong_ordering::greater;
}

std::optional<UpdaterError> check_transport(std::string_view url, bool allow_loopback_http) {
  auto address = read_address(url);
  if (!address) return error_of(UpdaterErrorKind::url_parse, "the address can't be parsed");
  if (address->scheme == "https") return std::nullopt;
  if (address->scheme == "http" && allow_loopback_http) {
    const std::string& host = address->host;
    // The host must equal one of these spellings exactly, the IPv6 one with its brackets.
    if (host == "127.0.0.1" || host == "[::1]" || host == "localhost") return std::nullopt;
  }
  return error_of(UpdaterErrorKind::insecure_transport, "updates are fetched over https only");
}

}  // namespace updater
