/*
 * Builds the error texts for JSON that has the wrong form. The type and value messages share one
 * description of the offending value, chosen by the type the JSON library stored for it, and
 * differ only in their opening words. The length message needs just a count.
 */
#include "main/json_messages.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace shell {
namespace {

// A float always shows a decimal point, so 5.0 reads as a float and not as the integer 5.
std::string float_text(double value) {
  if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  std::string text = buffer;
  // The shortest form that reads back as the same double.
  for (int precision = 1; precision <= 17; ++precision) {
    // 0.1 stops at precision 1; 1.5 prints as 2 there, does not read back equal, and stops at
    // precision 2.
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) {
      text = buffer;
      break;
    }
  }
  // 5.0 was printed as 5 and gets the suffix; 100.0 came out as 1e+02 and keeps its exponent form.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_json_value(const base::Json& value) {
  switch (value.type()) {
    case base::Json::value_t::null: return "null";
    case base::Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case base::Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Read as unsigned, since a value above the signed 64-bit maximum would not fit the case
    // before.
    case base::Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case base::Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case base::Json::value_t::string: return "string " + base::to_compact(value);
    // Containers are named by kind alone, so a large argument does not swell the message.
    case base::Json::value_t::array: return "sequence";
    case base::Json::value_t::object: return "map";
    case base::Json::value_t::binary: return "byte array";
    case base::Json::value_t::discarded: break;
  }
  return "unknown value";
}

std::string invalid_type(const base::Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const base::Json& value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

}  // namespace shell
