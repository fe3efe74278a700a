#include "base/json.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "base/text.h"

namespace base {
namespace {
// Invalid UTF-8 in a text value is replaced rather than failing the dump.
constexpr auto kUtf8 = Json::error_handler_t::replace;

// The bytes the JSON writer copies as they are and the quick reader takes in runs:
// printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x7F; ++c) table[c] = c != '"' && c != '\\';
  return table;
}();

// The length of the run of plain bytes that starts at `at`.
std::size_t plain_run(const char* at, const char* end) {
  const char* start = at;
  for (; end - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    using namespace word_scan;
    if ((any_below(word, 0x20) | (word & kHighBits) | any_equal(word, '"') | any_equal(word, '\\') |
         any_equal(word, 0x7F)) != 0) {
      break;
    }
  }
  while (at != end && kPlainBytes[static_cast<unsigned char>(*at)]) ++at;
  return static_cast<std::size_t>(at - start);
}

bool is_plain_text(const std::string& text) {
  return plain_run(text.data(), text.data() + text.size()) == text.size();
}

template <class Value>
void append_to(std::string& out, const Value& value) {
  // A reply that is one long plain text (a path, a file's text) is copied, not escaped
  // byte by byte; the text is the one the writer gives.
  if (value.is_string() && is_plain_text(value.template get_ref<const std::string&>())) {
    out += '"';
    out += value.template get_ref<const std::string&>();
    out += '"';
    return;
  }
  nlohmann::detail::serializer<Value> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ', kUtf8);
  writer.dump(value, false, false, 0);
}

// Builds the value as the reader's own tree builder does, and notes the first key that an
// object holds twice (the text is still read to its end, so a text that is no JSON at all
// is told as such).
class StrictTreeBuilder {
 public:
  explicit StrictTreeBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(value); }
  bool string(std::string& value) { return put(std::move(value)); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    auto& members = open_.back()->get_ref<Json::object_t&>();
    auto [slot, added] = members.try_emplace(std::move(name));
    if (!added && !duplicate_) duplicate_ = slot->first;
    slot_ = &slot->second;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  template <class Value>
  Json* place(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *slot_ = Json(std::forward<Value>(value));
    return slot_;
  }
  template <class Value>
  bool put(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }
  bool open(Json container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;
  std::optional<std::string> duplicate_;
};


// Reads the common run of texts fast: printable ASCII texts with the short escapes, whole
// numbers of up to 18 digits, no key twice, nesting up to 64 deep. Anything else it gives
// up on, and the full reader decides; what it does accept, the full reader accepts with
// the same value and the same number types.
class QuickReader {
 public:
  explicit QuickReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Json> read() {
    skip_space();
    Json value;
    if (!read_value(value, 0)) return std::nullopt;
    skip_space();
    if (at_ != end_) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxDigits = 18;  // fits both number types without overflow

  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  bool take_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool read_value(Json& out, int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{': return read_object(out, depth + 1);
      case '[': return read_array(out, depth + 1);
      case '"': {
        std::string text;
        if (!read_text(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't': out = true; return take_word("true");
      case 'f': out = false; return take_word("false");
      case 'n': out = nullptr; return take_word("null");
      default: return read_number(out);
    }
  }

  bool read_object(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++at_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_space();
    if (take('}')) return true;
    do {
      skip_space();
      std::string key;
      if (at_ == end_ || *at_ != '"' || !read_text(key)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      auto [slot, added] = members.try_emplace(std::move(key));
      if (!added || !read_value(slot->second, depth)) return false;
      skip_space();
    } while (take(','));
    return take('}');
  }

  bool read_array(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++at_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_space();
    if (take(']')) return true;
    do {
      skip_space();
      if (!read_value(items.emplace_back(), depth)) return false;
      skip_space();
    } while (take(','));
    return take(']');
  }

  // At the opening quote. Runs of plain bytes are copied at once.
  bool read_text(std::string& out) {
    ++at_;
    for (;;) {
      const char* run = at_;
      at_ += plain_run(at_, end_);
      out.append(run, at_);
      if (at_ == end_) return false;
      char c = *at_++;
      if (c == '"') return true;
      if (c != '\\' || at_ == end_) return false;  // a control byte or non-ASCII: the full reader's
      switch (*at_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return false;  // \u and the invalid ones
      }
    }
  }

  // A whole number as the full reader types it: unsigned unless it has a minus sign.
  bool read_number(Json& out) {
    bool negative = take('-');
    const char* digits = at_;
    std::uint64_t magnitude = 0;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') magnitude = magnitude * 10 + static_cast<unsigned>(*at_++ - '0');
    auto count = at_ - digits;
    if (count == 0 || count > kMaxDigits || (count > 1 && *digits == '0')) return false;
    if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    if (negative) {
      out = -static_cast<std::int64_t>(magnitude);
    } else {
      out = magnitude;
    }
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

std::optional<Json> read_json_quickly(std::string_view text) { return QuickReader(text).read(); }

void append_compact(std::string& out, const Json& value) { append_to(out, value); }
void append_compact(std::string& out, const OrderedJson& value) { append_to(out, value); }

std::string to_compact(const Json& value) { return value.dump(-1, ' ', false, kUtf8); }
std::string to_compact(const OrderedJson& value) { return value.dump(-1, ' ', false, kUtf8); }
JsonText json_text(const OrderedJson& value) { return JsonText{to_compact(value)}; }
std::string to_pretty(const Json& value) { return value.dump(2, ' ', false, kUtf8); }
std::string to_pretty(const OrderedJson& value) { return value.dump(2, ' ', false, kUtf8); }

Result<Json> parse_json(std::string_view text) {
  // The JSON reader takes a NUL byte for the end of the text and would ignore what
  // follows it; no JSON text holds one.
  if (text.find('\0') != std::string_view::npos) return fail("invalid");
  if (auto quick = read_json_quickly(text)) return std::move(*quick);
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return fail("invalid");
  return value;
}

Result<Json> parse_json_strict(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail("invalid");
  if (auto quick = read_json_quickly(text)) return std::move(*quick);
  // One pass: the tree is built as the text is read, and a repeated key is found in the
  // object being built, with no set of keys beside it.
  Json value;
  StrictTreeBuilder builder(value);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return fail("invalid");
  if (builder.duplicate()) return fail("duplicate field `" + *builder.duplicate() + "`");
  return value;
}

}  // namespace base
