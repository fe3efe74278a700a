#pragma once
// JSON helpers. `Json` writes object keys in ascending byte order (records, manifests);
// `OrderedJson` keeps the order in which keys were put (replies of fixed record types).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// One JSON value as text, handed on exactly as it came: key order, repeated keys and the
// written form of numbers are the sender's. Whoever makes one has checked it is one
// JSON value.
struct JsonText {
  std::string text;
};

// Compact text, no white space between tokens.
std::string to_compact(const Json& value);
std::string to_compact(const OrderedJson& value);
// Appends the compact text of `value` to `out`, so a frame around it is written once.
void append_compact(std::string& out, const Json& value);
void append_compact(std::string& out, const OrderedJson& value);
// The value as JsonText, in its declared key order.
JsonText json_text(const OrderedJson& value);

// Files for people: two-space indentation and no line feed after the last brace.
std::string to_pretty(const Json& value);
std::string to_pretty(const OrderedJson& value);

// The UTF-8 byte-order mark, which the parsers below pass over at the start of a text;
// readers whose format allows only white space before the value refuse it themselves.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Parses exactly one JSON value (white space around it allowed). The error is "invalid".
Result<Json> parse_json(std::string_view text);

// As parse_json, and an object that holds the same key twice is an error ("duplicate
// field `<key>`", the first key met twice) instead of keeping the last value.
Result<Json> parse_json_strict(std::string_view text);

// The fast reader both parsers try first. It reads the common texts (printable ASCII
// texts, the short escapes, whole numbers, no key twice) and is empty for anything else,
// which the full reader then decides; what it reads, the full reader reads alike.
std::optional<Json> read_json_quickly(std::string_view text);

}  // namespace base
