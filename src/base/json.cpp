#include "base/json.h"

#include <optional>
#include <set>
#include <vector>

namespace base {
namespace {
// Invalid UTF-8 in a text value is replaced rather than failing the dump.
constexpr auto kUtf8 = Json::error_handler_t::replace;
}  // namespace

std::string to_compact(const Json& value) { return value.dump(-1, ' ', false, kUtf8); }
std::string to_compact(const OrderedJson& value) { return value.dump(-1, ' ', false, kUtf8); }
JsonText json_text(const OrderedJson& value) { return JsonText{to_compact(value)}; }
std::string to_pretty(const Json& value) { return value.dump(2, ' ', false, kUtf8); }
std::string to_pretty(const OrderedJson& value) { return value.dump(2, ' ', false, kUtf8); }

Result<Json> parse_json(std::string_view text) {
  // The JSON reader takes a NUL byte for the end of the text and would ignore what
  // follows it; no JSON text holds one.
  if (text.find('\0') != std::string_view::npos) return fail("invalid");
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return fail("invalid");
  return value;
}

Result<Json> parse_json_strict(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail("invalid");
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto on_event = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !duplicate)
          duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), on_event, false);
  if (value.is_discarded()) return fail("invalid");
  if (duplicate) return fail("duplicate field `" + *duplicate + "`");
  return value;
}

}  // namespace base
