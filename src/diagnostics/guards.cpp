#include "diagnostics/guards.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/io_errors.h"
#include "base/text.h"

namespace diagnostics {
namespace {

constexpr std::size_t kMaxTokenLength = 64;
constexpr std::size_t kMaxPathBytes = 240;
constexpr std::size_t kMaxFurtherComponents = 12;
constexpr std::size_t kMaxRedactedComponents = 12;
constexpr std::size_t kMaxKeyLength = 40;

// What an unsafe path component becomes, and what a path that stays unrecordable becomes.
constexpr std::string_view kRedactedComponent = "_";
constexpr std::string_view kUnknownPath = "unknown";

constexpr bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Every text of every record read back passes through here: one table look-up a byte.
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = is_ascii_alnum(static_cast<char>(c)) || c == '_' || c == '.' || c == ':' || c == '+' || c == '/' ||
               c == '-';
  }
  return table;
}();

bool is_token_char(char c) { return kTokenChars[static_cast<unsigned char>(c)]; }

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
  if (text.empty() || text.size() > kMaxTokenLength || !is_ascii_alnum(text[0])) return false;
  for (char c : text.substr(1)) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool is_safe_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) return false;
  std::size_t further = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(path[i])) continue;
    std::string_view component = path.substr(start, i - start);
    if (start == 0 && i < path.size()) {
      if (!is_safe_first_component(component)) return false;
    } else if (start == 0 || component.empty() || !is_safe_component(component) ||
               ++further > kMaxFurtherComponents) {
      return false;  // start == 0 here means there was no separator at all
    }
    start = i + 1;
  }
  return further >= 1;
}

bool is_safe_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  if (key[0] < 'a' || key[0] > 'z') return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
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

bool append_safe_text(std::string_view text, std::string& out) {
  if (is_safe_token(text)) {
    // Nothing in a token needs escaping.
    out += '"';
    out += text;
    out += '"';
    return true;
  }
  if (!is_safe_path(text)) return false;
  append_json_text(text, out);  // a path may hold backslashes
  return true;
}

void append_json_text(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto plain = [](char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; };
  out += '"';
  if (std::all_of(text.begin(), text.end(), plain)) {
    out += text;
    out += '"';
    return;
  }
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      // The JSON writer's forms, so that the text equals base::to_compact's.
      switch (c) {
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
      }
    } else {
      out += c;
    }
  }
  out += '"';
}

namespace {

// One walk for both the check and the text. `out` is null when only checking.
std::optional<std::string> walk_shape(const base::Json& value, std::size_t depth, std::string* out) {
  if (depth >= kMaxValueDepth) return "too_deep";
  switch (value.type()) {
    case base::Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (!out) return is_safe_token(text) || is_safe_path(text) ? std::nullopt : std::optional<std::string>("free_text");
      return append_safe_text(text, *out) ? std::nullopt : std::optional<std::string>("free_text");
    }
    case base::Json::value_t::array: {
      if (value.size() > kMaxArrayItems) return "too_many_items";
      if (out) *out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (out && !first) *out += ',';
        first = false;
        if (auto failure = walk_shape(item, depth + 1, out)) return failure;
      }
      if (out) *out += ']';
      return std::nullopt;
    }
    case base::Json::value_t::object: {
      if (value.size() > kMaxObjectKeys) return "too_many_keys";
      if (out) *out += '{';
      bool first = true;
      // base::Json keeps its keys in ascending byte order, the order the rules are checked in.
      for (const auto& [key, item] : value.items()) {
        if (!is_safe_key(key)) return "bad_key";
        if (out) {
          if (!first) *out += ',';
          *out += '"';
          *out += key;
          *out += "\":";
        }
        first = false;
        if (auto failure = walk_shape(item, depth + 1, out)) return failure;
      }
      if (out) *out += '}';
      return std::nullopt;
    }
    case base::Json::value_t::number_unsigned:
      if (out) *out += std::to_string(value.get<std::uint64_t>());
      return std::nullopt;
    case base::Json::value_t::number_integer:
      if (out) *out += std::to_string(value.get<std::int64_t>());
      return std::nullopt;
    case base::Json::value_t::boolean:
      if (out) *out += value.get<bool>() ? "true" : "false";
      return std::nullopt;
    case base::Json::value_t::null:
      if (out) *out += "null";
      return std::nullopt;
    default:  // floating-point numbers keep the JSON writer's shortest form
      if (out) *out += base::to_compact(value);
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> check_payload_shape(const base::Json& value, std::size_t depth) {
  return walk_shape(value, depth, nullptr);
}

std::optional<std::string> append_checked_json(const base::Json& value, std::size_t depth, std::string& out) {
  return walk_shape(value, depth, &out);
}

std::string classify_io_error(int error_number) { return base::io_error_code(error_number); }

}  // namespace diagnostics
