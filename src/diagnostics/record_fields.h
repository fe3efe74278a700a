#pragma once
// A record's fields as its caller hands them to the journal: a braced list of key and
// value pairs, written into the line straight from the caller's own values, or a JSON
// object built beforehand. A list allocates nothing; the record's line is the same
// either way.
//
//   diagnostics::record("shell.window_hidden", {{"label", label}, {"reason", "close_to_tray"}});
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json.h"
#include "diagnostics/guards.h"

namespace diagnostics {

// One field's value, borrowed from the caller: a null, a flag, a number, a text, or any
// JSON value (an array or an object, say).
class FieldValue {
 public:
  enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, real, text, json };

  FieldValue(std::nullptr_t = nullptr) {}
  FieldValue(bool flag) : kind_(Kind::boolean), flag_(flag) {}
  template <typename Integer>
    requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>)
  FieldValue(Integer number) {
    if constexpr (std::is_signed_v<Integer>) {
      kind_ = Kind::integer;
      integer_ = number;
    } else {
      kind_ = Kind::unsigned_integer;
      unsigned_ = number;
    }
  }
  FieldValue(double number) : kind_(Kind::real), real_(number) {}
  FieldValue(const char* text) : FieldValue(std::string_view(text)) {}
  FieldValue(std::string_view text) : kind_(Kind::text), text_(text) {}
  FieldValue(const std::string& text) : FieldValue(std::string_view(text)) {}
  FieldValue(const base::Json& value) : kind_(Kind::json), json_(&value) {}

  Kind kind() const { return kind_; }
  bool flag() const { return flag_; }
  std::int64_t integer() const { return integer_; }
  std::uint64_t unsigned_integer() const { return unsigned_; }
  double real() const { return real_; }
  std::string_view text() const { return text_; }
  const base::Json& json() const { return *json_; }

 private:
  Kind kind_ = Kind::null;
  std::string_view text_;
  union {
    bool flag_;
    std::int64_t integer_;
    std::uint64_t unsigned_;
    double real_;
    const base::Json* json_ = nullptr;
  };
};

// A field's key. Written as a literal, as keys nearly always are, it is judged when the
// program is compiled; any other text is judged as the record is written.
class FieldKey {
 public:
  template <std::size_t Size>
  consteval FieldKey(const char (&text)[Size]) : text_(text, Size - 1), known_safe_(is_safe_key(text_)) {}
  FieldKey(std::string_view text) : text_(text) {}
  FieldKey(const std::string& text) : text_(text) {}

  std::string_view text() const { return text_; }
  bool is_safe() const { return known_safe_ || is_safe_key(text_); }

 private:
  std::string_view text_;
  bool known_safe_ = false;
};

struct Field {
  FieldKey key;
  FieldValue value;
};

// The fields of one record. A list borrows its keys and values: it is good only for the
// call it is written in, as the journal's functions take it.
class RecordFields {
 public:
  RecordFields() = default;  // no fields
  RecordFields(std::initializer_list<Field> fields) : list_(fields.begin(), fields.size()) {}
  explicit RecordFields(std::span<const Field> fields) : list_(fields) {}
  RecordFields(base::Json fields) : json_(std::move(fields)), owns_json_(true) {}
  RecordFields(RecordFields&&) = default;
  RecordFields& operator=(RecordFields&&) = default;
  ~RecordFields();

  // False only for a JSON value that is not an object.
  bool is_object() const { return !owns_json_ || json_.is_object(); }
  // The JSON object when the fields came as one, else null.
  const base::Json* json() const { return owns_json_ ? &json_ : nullptr; }
  // The pairs as listed, repeats and all, when the fields came as a list.
  std::span<const Field> list() const { return list_; }

 private:
  std::span<const Field> list_;
  base::Json json_;
  bool owns_json_ = false;
};

}  // namespace diagnostics
