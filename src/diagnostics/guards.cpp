#include "diagnostics/guards.h"

#include <array>
#include <cstdint>
#include <vector>

#include "base/io_errors.h"
#include "base/text.h"

namespace diagnostics {
namespace {

using namespace text_classes;

constexpr std::size_t kMaxTokenLength = 64;
constexpr std::size_t kMaxPathBytes = 240;
constexpr std::size_t kMaxFurtherComponents = 12;
constexpr std::size_t kMaxRedactedComponents = 12;

// What an unsafe path component becomes, and what a path that stays unrecordable becomes.
constexpr std::string_view kRedactedComponent = "_";
constexpr std::string_view kUnknownPath = "unknown";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A component may also be the placeholder that redaction puts in place of an unsafe one,
// so a redacted path stays recordable.
bool is_safe_component(std::string_view component) {
  return component == kRedactedComponent || is_safe_token(component);
}

bool is_drive(std::string_view component) {
  return component.size() == 2 && component[1] == ':' &&
         ((component[0] >= 'a' && component[0] <= 'z') || (component[0] >= 'A' && component[0] <= 'Z'));
}

bool is_safe_first_component(std::string_view component) {
  return component.empty() || component == "~" || is_drive(component) || is_safe_component(component);
}

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string with_forward_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

bool is_safe_token(std::string_view text) {
  return !text.empty() && text.size() <= kMaxTokenLength && (char_class(text[0]) & kAlnumChar) &&
         all_of_class(text.substr(1), kTokenChar);
}

bool is_safe_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) return false;
  std::size_t first_end = 0;
  while (first_end < path.size() && !is_separator(path[first_end])) ++first_end;
  if (first_end == path.size() || !is_safe_first_component(path.substr(0, first_end))) return false;
  // The further components in one pass: each byte's class is taken once, and a component
  // is judged where it ends.
  std::size_t further = 0;
  std::size_t start = first_end + 1;
  std::uint8_t common = kTokenChar;
  for (std::size_t i = start;; ++i) {
    if (i < path.size()) {
      std::uint8_t classes = char_class(path[i]);
      if (!(classes & kSeparatorChar)) {
        common &= classes;
        continue;
      }
    }
    std::string_view component = path.substr(start, i - start);
    bool safe = component == kRedactedComponent ||
                (!component.empty() && component.size() <= kMaxTokenLength && (char_class(component[0]) & kAlnumChar) &&
                 common != 0);
    if (!safe || ++further > kMaxFurtherComponents) return false;
    if (i == path.size()) return true;
    start = i + 1;
    common = kTokenChar;
  }
}

std::string redact_path(std::string_view path, std::optional<std::string_view> user_profile) {
  std::string text = with_forward_slashes(path);
  if (user_profile) {
    std::string profile = with_forward_slashes(*user_profile);
    while (!profile.empty() && profile.back() == '/') profile.pop_back();
    // The profile must end at a component boundary: "/home/al" is not the start of
    // "/home/alice".
    bool leads = !profile.empty() && base::starts_with_ascii_ci(text, profile) &&
                 (text.size() == profile.size() || text[profile.size()] == '/');
    if (leads) text = "~" + text.substr(profile.size());
  }
  auto parts = split_components(text);
  if (parts.size() > kMaxRedactedComponents) parts.resize(kMaxRedactedComponents);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool safe = i == 0 ? is_safe_first_component(parts[i]) : is_safe_component(parts[i]);
    if (i > 0) out += '/';
    out += safe ? parts[i] : kRedactedComponent;
  }
  if (!is_safe_path(out)) return std::string(kUnknownPath);
  return out;
}

namespace {

// One walk for both the check and the text. `out` is null when only checking.
std::optional<std::string_view> walk_shape(const base::Json& value, std::size_t depth, LineCursor* out) {
  if (depth >= kMaxValueDepth) return "too_deep";
  switch (value.type()) {
    case base::Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      bool safe = out ? put_safe_text(text, *out) : is_safe_token(text) || is_safe_path(text);
      return safe ? std::nullopt : std::optional<std::string_view>("free_text");
    }
    case base::Json::value_t::array: {
      const auto& items = value.get_ref<const base::Json::array_t&>();
      if (items.size() > kMaxArrayItems) return "too_many_items";
      if (out) out->put('[');
      bool first = true;
      for (const auto& item : items) {
        if (out && !first) out->put(',');
        first = false;
        if (auto failure = walk_shape(item, depth + 1, out)) return failure;
      }
      if (out) out->put(']');
      return std::nullopt;
    }
    case base::Json::value_t::object: {
      const auto& members = value.get_ref<const base::Json::object_t&>();
      if (members.size() > kMaxObjectKeys) return "too_many_keys";
      if (out) out->put('{');
      bool first = true;
      // base::Json keeps its keys in ascending byte order, the order the rules are checked in.
      for (const auto& [key, item] : members) {
        if (!is_safe_key(key)) return "bad_key";
        if (out) {
          if (!first) out->put(',');
          out->put('"');
          out->put(key);  // a safe key needs no escaping
          out->put("\":");
        }
        first = false;
        if (auto failure = walk_shape(item, depth + 1, out)) return failure;
      }
      if (out) out->put('}');
      return std::nullopt;
    }
    case base::Json::value_t::number_unsigned:
      if (out) out->put_integer(value.get<std::uint64_t>());
      return std::nullopt;
    case base::Json::value_t::number_integer:
      if (out) out->put_integer(value.get<std::int64_t>());
      return std::nullopt;
    case base::Json::value_t::boolean:
      if (out) out->put(value.get<bool>() ? "true" : "false");
      return std::nullopt;
    case base::Json::value_t::null:
      if (out) out->put("null");
      return std::nullopt;
    default:  // floating-point numbers keep the JSON writer's shortest form
      if (out) out->put(base::to_compact(value));
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string_view> check_payload_shape(const base::Json& value, std::size_t depth) {
  return walk_shape(value, depth, nullptr);
}

std::optional<std::string_view> append_checked_json(const base::Json& value, std::size_t depth, RecordText& out) {
  LineCursor cursor(out);
  auto failure = walk_shape(value, depth, &cursor);
  cursor.close();
  return failure;
}

std::string classify_io_error(int error_number) { return base::io_error_code(error_number); }

}  // namespace diagnostics
