#pragma once
// What a toast is made of: its launch URI, tag and group, and its XML document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "notifications/note_request.h"

namespace notifications {

inline constexpr std::string_view kToastGroup = "orvantide";
inline constexpr std::string_view kLaunchScheme = "orvantide://";
inline constexpr std::string_view kLaunchHome = "orvantide://today";

// "orvantide://" and the route without its leading slashes ("orvantide://today" for "/"),
// or none when the route is not an in-app route or holds white space.
std::optional<std::string> toast_launch_uri(std::string_view route);

// The 64-bit FNV-1a hash of the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

// "ov-" and the FNV-1a hash of the tag's bytes as 16 lower-case hex digits.
std::string toast_tag(std::string_view tag);

// The text safe inside an XML element or attribute: markup characters as entities,
// control characters other than TAB, LF and CR dropped, U+FFFE and U+FFFF dropped.
std::string escape_toast_xml(std::string_view text);

// The toast's XML document for a checked and cut note.
std::string toast_xml(const NoteRequest& note, const std::optional<std::string>& launch_uri);

}  // namespace notifications
