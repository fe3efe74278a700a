#pragma once
// The value guards that keep free text out of every record: what may be recorded as a
// text, how a path is made recordable, the shape rules of a record, and the short code
// of a file-system error.
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "diagnostics/limits.h"

namespace diagnostics {

// The most keys a record object may hold, the envelope's included.
inline constexpr std::size_t kMaxObjectKeys = 40;
// The most items an array in a record may hold.
inline constexpr std::size_t kMaxArrayItems = 64;
// The longest key a record object may hold.
inline constexpr std::size_t kMaxKeyLength = 40;
// Values may stand at depths 0 (the record itself) to 4.
inline constexpr std::size_t kMaxValueDepth = 5;

// Every text of every record, written or read back, is judged through one table: a look-up
// a byte, and a text's bytes are judged together without a branch a byte.
namespace text_classes {

constexpr bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

enum CharClass : std::uint8_t {
  kAlnumChar = 1,      // may start a token
  kTokenChar = 2,      // may stand in a token
  kKeyFirstChar = 4,   // may start a key
  kKeyChar = 8,        // may stand in a key
  kSeparatorChar = 16  // separates path components
};

inline constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    auto ch = static_cast<char>(c);
    std::uint8_t classes = 0;
    if (is_ascii_alnum(ch)) classes |= kAlnumChar;
    if (is_ascii_alnum(ch) || ch == '_' || ch == '.' || ch == ':' || ch == '+' || ch == '/' || ch == '-') {
      classes |= kTokenChar;
    }
    if (ch >= 'a' && ch <= 'z') classes |= kKeyFirstChar;
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') classes |= kKeyChar;
    if (ch == '/' || ch == '\\') classes |= kSeparatorChar;
    table[c] = classes;
  }
  return table;
}();

constexpr std::uint8_t char_class(char c) { return kCharClasses[static_cast<unsigned char>(c)]; }

// True when every byte of `text` is of class `wanted`; four bytes a step.
constexpr bool all_of_class(std::string_view text, std::uint8_t wanted) {
  std::size_t i = 0;
  std::uint8_t common = wanted;
  for (; i + 4 <= text.size(); i += 4) {
    common &= char_class(text[i]) & char_class(text[i + 1]) & char_class(text[i + 2]) & char_class(text[i + 3]);
  }
  for (; i < text.size(); ++i) common &= char_class(text[i]);
  return common != 0;
}

}  // namespace text_classes

// True when the whole text is 1 to 64 characters: an ASCII letter or digit, then ASCII
// letters, digits and `_ . : + / -`.
bool is_safe_token(std::string_view text);

// True when the path text is recordable: 1 to 240 bytes with at least one "/" or "\",
// a first component that is empty, "~", a drive ("C:") or safe, and 1 to 12 further
// components, each non-empty and safe.
bool is_safe_path(std::string_view path);

// The recordable form of a path: "/" separators, a leading user-profile folder as "~",
// the first 12 components, unsafe components as "_"; "unknown" when that is still not a
// recordable path. Never fails; the result always passes check_payload_shape.
std::string redact_path(std::string_view path, std::optional<std::string_view> user_profile);

// None when the value, standing at `depth` (0 for a whole record), keeps the shape
// rules; else the first failure: "too_deep", "free_text", "too_many_items",
// "too_many_keys" or "bad_key".
std::optional<std::string_view> check_payload_shape(const base::Json& value, std::size_t depth = 0);

// True when the text may be a key of a record object: ^[a-z][a-z0-9_]{0,39}$.
constexpr bool is_safe_key(std::string_view key) {
  using namespace text_classes;
  return !key.empty() && key.size() <= kMaxKeyLength && (char_class(key[0]) & kKeyFirstChar) &&
         all_of_class(key, kKeyChar);
}

// The text of one record line while it is written: a fixed room the size of the longest
// line a record may make, so writing never allocates. A text that fills the room is too
// long for a line anyway: once full, it takes nothing more, and the checks go on. It is
// written through a LineCursor.
class RecordText {
 public:
  static constexpr std::size_t kRoom = DiagnosticsLimits::max_record_bytes;

  bool full() const { return size_ == kRoom; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {text_, size_}; }

 private:
  friend class LineCursor;
  std::size_t size_ = 0;
  char text_[kRoom];
};

// Writes a run of pieces into a RecordText through a position kept in a local variable:
// through the text's own size, every byte written would make the compiler read that size
// back from memory. The text takes the new end at `close`, before anything else reads or
// writes it.
class LineCursor {
 public:
  explicit LineCursor(RecordText& text)
      : text_(text), at_(text.text_ + text.size_), end_(text.text_ + RecordText::kRoom) {}

  void put(char c) {
    if (at_ != end_) *at_++ = c;
  }
  void put(std::string_view text) {
    if (text.size() <= room()) {
      copy_in(at_, text.data(), text.size());
      at_ += text.size();
    } else {
      at_ = end_;
    }
  }
  // The text between double quotes.
  void put_quoted(std::string_view text) {
    if (text.size() + 2 <= room()) {
      at_[0] = '"';
      copy_in(at_ + 1, text.data(), text.size());
      at_[text.size() + 1] = '"';
      at_ += text.size() + 2;
    } else {
      at_ = end_;
    }
  }
  template <typename Integer>
  void put_integer(Integer number) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    auto length = static_cast<std::size_t>(end - digits);
    // Said for the compiler, which can't see it and would warn of a copy past the digits.
    if (length > sizeof digits) __builtin_unreachable();
    put(std::string_view(digits, length));
  }
  std::size_t size() const { return static_cast<std::size_t>(at_ - text_.text_); }
  void close() { text_.size_ = size(); }
  // After the text was written otherwise, since `close`.
  void reopen() { at_ = text_.text_ + text_.size_; }

 private:
  std::size_t room() const { return static_cast<std::size_t>(end_ - at_); }

  // Most texts of a record are short: those are copied in place rather than by a call.
  static void copy_in(char* to, const char* from, std::size_t n) {
    if (n > 32) {
      std::memcpy(to, from, n);
    } else if (n >= 16) {
      copy_ends<TwoWords>(to, from, n);
    } else if (n >= 8) {
      copy_ends<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
      copy_ends<std::uint32_t>(to, from, n);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }
  struct TwoWords {
    std::uint64_t first;
    std::uint64_t second;
  };
  // A text of one to two words' length: its first and its last word, which may overlap.
  template <typename Word>
  static void copy_ends(char* to, const char* from, std::size_t n) {
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
  }

  RecordText& text_;
  char* at_;
  char* const end_;
};

// Puts a text that is a safe token or a safe path as a JSON string (escaped as
// base::to_compact escapes it); false, putting nothing, for any other text.
[[gnu::always_inline]] inline bool put_safe_text(std::string_view text, LineCursor& out) {
  if (is_safe_token(text)) {
    out.put_quoted(text);  // nothing in a token needs escaping
    return true;
  }
  if (!is_safe_path(text)) return false;
  // Of a path's bytes, JSON escapes only the backslash.
  out.put('"');
  for (std::size_t start = 0;;) {
    std::size_t backslash = text.find('\\', start);
    out.put(text.substr(start, backslash - start));
    if (backslash == std::string_view::npos) break;
    out.put("\\\\");
    start = backslash + 1;
  }
  out.put('"');
  return true;
}

// check_payload_shape, writing as it checks: when the value passes, its compact JSON
// text (as base::to_compact writes it) is appended to `out`. On a failure `out` holds
// a partial text.
std::optional<std::string_view> append_checked_json(const base::Json& value, std::size_t depth, RecordText& out);


// The code of a file-system error (an errno value): "not_found", "permission_denied",
// "already_exists", "read_only", "invalid", "timed_out", "write_zero", "storage_full",
// "interrupted", else "io_other". base::kWriteZero stands for a write of no byte.
std::string classify_io_error(int error_number);

}  // namespace diagnostics
