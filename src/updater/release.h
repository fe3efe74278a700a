#pragma once
// The update endpoint and what it answers: the endpoint's placeholders, the release
// record, whether it is newer than the running version, and which addresses may be
// fetched at all.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "framework/updater.h"

namespace updater {

// The platform names the endpoint's placeholders take.
struct UpdateTarget {
  std::string target;       // {{target}}
  std::string arch;         // {{arch}}
  std::string bundle_type;  // {{bundle_type}}
};

// This build's names: "linux", the processor ("x86_64", "aarch64" ...), "deb".
UpdateTarget this_update_target();

// The endpoint with {{target}}, {{arch}}, {{current_version}} and {{bundle_type}} (also in
// their URL-encoded forms, such as %7B%7Btarget%7D%7D) replaced by URL-encoded values.
std::string fill_endpoint(std::string_view endpoint, const UpdateTarget& target, std::string_view current_version);

// A release record and the size it announces for the installer, when it does.
struct ReleaseRecord {
  framework::UpdateRelease release;
  std::optional<std::uint64_t> size;
};

// Reads the endpoint's answer: {"version", "url", "signature", "notes"?, "pub_date"?,
// "size"?}. Fails with `serialization` (not a JSON object), `invalid_format` (a field
// missing or of the wrong type), `semver` (the version is not a semantic version) or
// `url_parse` (the address can't be parsed).
std::variant<ReleaseRecord, framework::UpdaterError> parse_release_record(std::string_view body);

// True when `candidate` is a later semantic version than `current` (a leading "v" is
// allowed on either); fails with `semver` when either is not a semantic version.
std::variant<bool, framework::UpdaterError> is_newer_version(std::string_view candidate, std::string_view current);

// None when the address may be fetched: https, or plain http to the loopback interface
// when `allow_loopback_http` (test builds only). Otherwise `insecure_transport`, or
// `url_parse` when it is no address.
std::optional<framework::UpdaterError> check_transport(std::string_view url, bool allow_loopback_http);

}  // namespace updater
