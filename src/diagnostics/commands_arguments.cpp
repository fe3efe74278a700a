/*
 * Looks up a command's arguments by key and checks their JSON type. The typed readers share one
 * lookup and one failure builder, so a missing key reads the same for each of them. No value is
 * converted: the number 1 or the text "true" is not a boolean here.
 */
#include "diagnostics/commands_arguments.h"

namespace diagnostics {
namespace {

constexpr std::string_view kMissingKey = "missing required key";
constexpr std::string_view kExpectedBoolean = "invalid type, expected a boolean";
constexpr std::string_view kExpectedString = "invalid type, expected a string";

base::Error invalid_argument(std::string_view command, std::string_view key, std::string_view reason) {
  return base::fail("invalid argument `" + std::string(key) + "` of command `" + std::string(command) +
                    "`: " + std::string(reason));
}

// The pointer leads into `arguments` and is good only while that object lives. Arguments that
// aren't an object give null, so they are reported as a missing key.
const base::Json* find_key(const base::Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &*it;
}

}  // namespace

base::Result<bool> bool_argument(const base::Json& arguments, std::string_view command, std::string_view key) {
  const base::Json* value = find_key(arguments, key);
  if (!value) return invalid_argument(command, key, kMissingKey);
  if (!value->is_boolean()) return invalid_argument(command, key, kExpectedBoolean);
  return value->get<bool>();
}

base::Result<std::string> text_argument(const base::Json& arguments, std::string_view command, std::string_view key) {
  const base::Json* value = find_key(arguments, key);
  if (!value) return invalid_argument(command, key, kMissingKey);
  if (!value->is_string()) return invalid_argument(command, key, kExpectedString);
  return value->get<std::string>();
}

base::Result<base::Json> any_argument(const base::Json& arguments, std::string_view command, std::string_view key) {
  const base::Json* value = find_key(arguments, key);
  if (!value) return invalid_argument(command, key, kMissingKey);
  return *value;
}

}  // namespace diagnostics
