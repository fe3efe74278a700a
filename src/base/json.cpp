#include "base/json.h"

#include <optional>
#include <vector>

namespace base {
namespace {
// Invalid UTF-8 in a text value is replaced rather than failing the dump.
constexpr auto kUtf8 = Json::error_handler_t::replace;

// True for a text the JSON writer copies as it is: printable ASCII but the quote and the
// backslash.
bool is_plain_text(const std::string& text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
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

}  // namespace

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
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return fail("invalid");
  return value;
}

Result<Json> parse_json_strict(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail("invalid");
  // One pass: the tree is built as the text is read, and a repeated key is found in the
  // object being built, with no set of keys beside it.
  Json value;
  StrictTreeBuilder builder(value);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return fail("invalid");
  if (builder.duplicate()) return fail("duplicate field `" + *builder.duplicate() + "`");
  return value;
}

}  // namespace base
