/*
 * Turns a page's JSON payload into typed values for the built-in commands. A command's arguments
 * start in object_args, which moves the payload out of the call; the readers then find members by
 * name through one shared lookup and check type and range. A failed check becomes a text naming
 * the key and the command, which the caller can hand on as its own failure. The readers leave the
 * arguments unchanged, so they can run in any order and more than once.
 */
#include "framework/command_args.h"

#include <cmath>
#include <limits>

namespace framework {
namespace {

// Absent and null both come back as a null pointer, so required readers refuse an explicit null
// while optional ones treat it as not given. The pointer leads into args.object and holds only
// while that object lives unchanged.
const base::Json* member(const CommandArgs& args, const std::string& key) {
  auto found = args.object.find(key);
  if (found == args.object.end() || found->is_null()) return nullptr;
  return &*found;
}

}  // namespace

base::Result<CommandArgs> object_args(Invoke& call) {
  auto* payload = std::get_if<base::Json>(&call.payload);
  if (!payload || !payload->is_object()) {
    return base::fail("invalid args for command `" + call.command + "`: expected an object");
  }
  // The move comes after both checks, so a refused payload is still whole in the call.
  return CommandArgs{call.command, std::move(*payload)};
}

std::string invalid_arg_text(const CommandArgs& args, const std::string& key, const std::string& what) {
  return "invalid args `" + key + "` for command `" + args.command + "`: " + what;
}

base::Result<std::string> text_arg(const CommandArgs& args, const std::string& key) {
  const base::Json* value = member(args, key);
  if (!value || !value->is_string()) return base::fail(invalid_arg_text(args, key, "expected a text"));
  return value->get<std::string>();
}

base::Result<std::optional<std::string>> optional_text_arg(const CommandArgs& args, const std::string& key) {
  const base::Json* value = member(args, key);
  if (!value) return std::optional<std::string>{};
  if (!value->is_string()) return base::fail(invalid_arg_text(args, key, "expected a text or null"));
  return std::optional<std::string>{value->get<std::string>()};
}

base::Result<std::optional<std::string>> optional_text_arg(const CommandArgs& args, const std::string& key,
                                                           std::size_t max_bytes) {
  auto text = optional_text_arg(args, key);
  // The first test is for success, the second for a text being present; a failure or an absent
  // text passes through unchanged. The size counts bytes, not characters, so an accented letter in
  // UTF-8 can count as two.
  if (text && *text && (*text)->size() > max_bytes) {
    return base::fail(invalid_arg_text(args, key, "expected at most " + std::to_string(max_bytes) + " bytes"));
  }
  return text;
}

base::Result<bool> bool_arg(const CommandArgs& args, const std::string& key) {
  const base::Json* value = member(args, key);
  if (!value || !value->is_boolean()) return base::fail(invalid_arg_text(args, key, "expected a boolean"));
  return value->get<bool>();
}

base::Result<bool> optional_bool_arg(const CommandArgs& args, const std::string& key, bool fallback) {
  const base::Json* value = member(args, key);
  // The fallback stands in only for absent or null. A value of the wrong type, such as the text
  // "true", fails instead of quietly becoming the fallback.
  if (!value) return fallback;
  if (!value->is_boolean()) return base::fail(invalid_arg_text(args, key, "expected a boolean"));
  return value->get<bool>();
}

base::Result<std::int64_t> whole_arg(const CommandArgs& args, const std::string& key, std::int64_t low,
                                     std::int64_t high) {
  const base::Json* value = member(args, key);
  std::string range = "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  if (!value || !(value->is_number_integer() || value->is_number_float())) {
    return base::fail(invalid_arg_text(args, key, range));
  }
  // A page may write a whole number as 3.0, which is stored as a float: it is taken as 3, while
  // 3.5 fails the floor comparison.
  if (value->is_number_float()) {
    double number = value->get<double>();
    if (!std::isfinite(number) || std::floor(number) != number || number < static_cast<double>(low) ||
        number > static_cast<double>(high)) {
      return base::fail(invalid_arg_text(args, key, range));
    }
    return static_cast<std::int64_t>(number);
  }
  // The value is compared with the largest signed number before it is converted. Otherwise
  // 18446744073709551615 would turn into -1 and pass a range that allows negatives.
  if (value->is_number_unsigned()) {
    auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        static_cast<std::int64_t>(number) > high || static_cast<std::int64_t>(number) < low) {
      return base::fail(invalid_arg_text(args, key, range));
    }
    return static_cast<std::int64_t>(number);
  }
  auto number = value->get<std::int64_t>();
  if (number < low || number > high) return base::fail(invalid_arg_text(args, key, range));
  return number;
}

base::Result<double> number_arg(const CommandArgs& args, const std::string& key, double low, double high) {
  const base::Json* value = member(args, key);
  // Integers and floats are both taken here, and both bounds belong to the range.
  if (value && value->is_number()) {
    double number = value->get<double>();
    if (std::isfinite(number) && number >= low && number <= high) return number;
  }
  // Absent, null, wrongly typed and out-of-range values all end here. Printing the limits as JSON
  // keeps them short: 0.5 reads "0.5", where std::to_string would give "0.500000".
  return base::fail(invalid_arg_text(args, key, "expected a number from " + base::Json(low).dump() + " to " +
                                                     base::Json(high).dump()));
}

base::Result<std::vector<std::string>> text_list_arg(const CommandArgs& args, const std::string& key) {
  const base::Json* value = member(args, key);
  std::vector<std::string> texts;
  // An empty list skips this block and fails like a value that is no list. One entry that is not a
  // text refuses the whole list.
  if (value && value->is_array() && !value->empty()) {
    for (const auto& each : *value) {
      if (!each.is_string()) return base::fail(invalid_arg_text(args, key, "expected a list of texts"));
      texts.push_back(each.get<std::string>());
    }
    return texts;
  }
  return base::fail(invalid_arg_text(args, key, "expected a list of texts"));
}

base::Result<std::uint64_t> rid_arg(const CommandArgs& args, const std::string& key) {
  const base::Json* value = member(args, key);
  // Stricter than whole_arg about the stored form: 7 passes, but 7.0, -7 and 0 fail.
  if (!value || !value->is_number_unsigned() || value->get<std::uint64_t>() == 0) {
    return base::fail(invalid_arg_text(args, key, "expected a resource id"));
  }
  return value->get<std::uint64_t>();
}

base::Result<std::optional<std::uint64_t>> optional_rid_arg(const CommandArgs& args, const std::string& key) {
  // Absence has to be settled first, because rid_arg counts it as a failure. A given 0 still fails
  // rather than meaning none.
  if (!member(args, key)) return std::optional<std::uint64_t>{};
  auto rid = rid_arg(args, key);
  if (!rid) return base::fail(rid.error());
  return std::optional<std::uint64_t>{*rid};
}

}  // namespace framework
