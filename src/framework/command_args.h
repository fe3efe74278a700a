#pragma once
// Reading the arguments of a built-in command: the call's payload as an object, and its
// members by name and type. Every reader answers the value or the failure text the page
// gets ("invalid args `label` for command `title`: expected a text").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "framework/invoke.h"

namespace framework {

// The longest text a page gives for a label, tooltip, title or id.
inline constexpr std::size_t kMaxLabelBytes = 1024;

struct CommandArgs {
  std::string command;
  base::Json object;  // always an object
};

// The payload as an object, taken out of the call (its payload is left empty); fails for
// raw bytes and for anything but an object, which stay in the call.
base::Result<CommandArgs> object_args(Invoke& call);

// A failure text for member `key`: "invalid args `key` for command `command`: <what>".
std::string invalid_arg_text(const CommandArgs& args, const std::string& key, const std::string& what);

base::Result<std::string> text_arg(const CommandArgs& args, const std::string& key);
// Absent or null: none.
base::Result<std::optional<std::string>> optional_text_arg(const CommandArgs& args, const std::string& key);
// As optional_text_arg; a text longer than `max_bytes` fails.
base::Result<std::optional<std::string>> optional_text_arg(const CommandArgs& args, const std::string& key,
                                                           std::size_t max_bytes);
base::Result<bool> bool_arg(const CommandArgs& args, const std::string& key);
// Absent or null: `fallback`.
base::Result<bool> optional_bool_arg(const CommandArgs& args, const std::string& key, bool fallback);
// A whole number in [low, high].
base::Result<std::int64_t> whole_arg(const CommandArgs& args, const std::string& key, std::int64_t low,
                                     std::int64_t high);
// A finite number in [low, high].
base::Result<double> number_arg(const CommandArgs& args, const std::string& key, double low, double high);
// A non-empty list of texts.
base::Result<std::vector<std::string>> text_list_arg(const CommandArgs& args, const std::string& key);
// A resource id (a whole number above 0).
base::Result<std::uint64_t> rid_arg(const CommandArgs& args, const std::string& key);
// Absent or null: none.
base::Result<std::optional<std::uint64_t>> optional_rid_arg(const CommandArgs& args, const std::string& key);

}  // namespace framework
