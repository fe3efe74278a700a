/*
 * Turns the helper's exit code and output into one result for the dashboard, and passes a checked
 * process id on to the system's foreground grant. The two jobs share no state.
 */
#include "window_picker_helper/picker_answer.h"

#include "port/foreground.h"

namespace window_picker {
namespace {

// The first `limit` Unicode scalar values of a valid UTF-8 text.
std::string first_characters(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    // With limit 2, "aéb" counts a at byte 0 and é at byte 1, skips é's second byte, and at b
    // (byte 3) finds the count at 2, so the first 3 bytes are returned.
    if (starts_character && count++ == limit) return text.substr(0, at);
  }
  return text;
}

bool has_boolean(const base::OrderedJson& value, const char* key) {
  auto found = value.find(key);
  return found != value.end() && found->is_boolean();
}

}  // namespace

base::Result<base::OrderedJson> parse_picker_answer(std::uint32_t exit_code, std::string_view answer) {
  base::OrderedJson value = base::OrderedJson::parse(answer, nullptr, false);
  if (value.is_discarded()) return base::fail(std::string(kUnreadableAnswer));
  if (value.is_object()) {
    auto error = value.find("error");
    if (error != value.end() && error->is_string()) {
      return base::fail(first_characters(error->get<std::string>(), kErrorTextLimit));
    }
  }
  // Comes after the error text, so a helper that exits with 1 and {"error":"x"} still reports "x";
  // without such a text, a non-zero code rejects even a well-formed answer.
  if (exit_code != 0) return base::fail(std::string(kCouldNotComplete));
  if (value.is_object() && (has_boolean(value, "supported") || has_boolean(value, "ok"))) return value;
  return base::fail(std::string(kInvalidAnswer));
}

base::Result<void> allow_foreground_for(std::uint32_t pid) {
  if (pid == 0 || pid == 0xFFFFFFFFu) return base::fail(std::string(kInvalidProcess));
  auto granted = port::allow_set_foreground(pid);
  if (!granted) return base::fail(std::string(kGrantRefusedPrefix) + granted.error());
  return base::ok();
}

}  // namespace window_picker
