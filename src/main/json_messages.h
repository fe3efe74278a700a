#pragma once
// The messages of the shell's JSON reading, when a command's argument or a record decoded
// from JSON is not of the form expected: "invalid type: string \"no\", expected a
// boolean", "invalid value: integer `-1`, expected u32", "invalid length 3, expected
// fewer elements in array".
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"

namespace shell {

// What a value is, as the messages name it: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"no\"", "sequence", "map".
std::string describe_json_value(const base::Json& value);

// "invalid type: <what the value is>, expected <expected>".
std::string invalid_type(const base::Json& value, std::string_view expected);

// "invalid value: <what the value is>, expected <expected>".
std::string invalid_value(const base::Json& value, std::string_view expected);

// "invalid length <length>, expected <expected>".
std::string invalid_length(std::size_t length, std::string_view expected);

}  // namespace shell
