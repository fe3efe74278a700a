/*
 * Checks a notification request and cuts its texts to size. validate_note runs the checks in a
 * fixed order, and the first failure decides the message. Route, buttons and data are refused when
 * out of bounds, whereas tag, title, body and labels are shortened.
 */
#include "notifications/note_request.h"

#include <cstdint>

#include "base/text.h"

namespace notifications {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The byte length of the first `count` characters of `text` (all of it when shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t index = 0;
  for (std::size_t seen = 0; seen < count && index < text.size(); ++seen) {
    // JSON texts are valid UTF-8; a stray byte still counts as one character.
    if (!base::next_code_point(text, index)) ++index;
  }
  return index;
}

// Covers U+0000 to U+001F and U+007F to U+009F; a space (0x20) passes.
bool is_control(std::uint32_t code_point) { return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F); }

bool is_action_id(std::string_view id) {
  // Ids are refused and not cut, because a press is recognised by comparing the whole id.
  // "open_task" passes, "task2" fails on its digit.
  if (id.empty() || id.size() > kActionIdMaxBytes || id == kReservedActionId) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

bool buttons_valid(const std::vector<NoteAction>& actions) {
  if (actions.size() > kActionLimit) return false;
  for (const auto& action : actions) {
    // The label is trimmed before the test because the later cut trims too: a label of spaces
    // alone would end as an empty button.
    if (!is_action_id(action.id) || base::trim_unicode(action.label).empty()) return false;
  }
  return true;
}

bool data_valid(const base::Json& data) {
  if (data.size() > kDataEntryLimit) return false;
  for (const auto& [key, value] : data.items()) {
    // The type test comes first, so the string is fetched only from a value that holds one.
    if (!value.is_string() || value.get_ref<const std::string&>().size() > kDataValueMaxBytes) return false;
  }
  return true;
}

}  // namespace

std::string truncate_with_ellipsis(std::string_view text, std::size_t limit) {
  std::string_view trimmed = base::trim_unicode(text);
  // Must precede the cut below, where `limit - 1` would wrap round to a huge unsigned value.
  if (limit == 0) return {};
  // Both lengths are in bytes, so equality means the whole text fits. With limit 3, "abc" stays as
  // it is, while "abcd" measures 3 of 4 bytes and becomes "ab" and the ellipsis.
  std::size_t whole = prefix_bytes(trimmed, limit);
  if (whole == trimmed.size()) return std::string(trimmed);
  return std::string(trimmed.substr(0, prefix_bytes(trimmed, limit - 1))) + std::string(kEllipsis);
}

bool is_app_route(std::string_view route) {
  if (route.empty() || route.size() > kRouteMaxBytes) return false;
  if (route[0] != '/' || route.starts_with("//")) return false;
  std::size_t index = 0;
  while (index < route.size()) {
    auto code_point = base::next_code_point(route, index);
    // Invalid UTF-8 is refused here, unlike in prefix_bytes, which counts a stray byte and goes
    // on.
    if (!code_point) return false;
    if (is_control(*code_point)) return false;
  }
  return true;
}

std::vector<NoteAction> truncate_action_labels(std::vector<NoteAction> actions) {
  for (auto& action : actions) action.label = truncate_with_ellipsis(action.label, kLabelLimit);
  return actions;
}

base::Result<NoteRequest> validate_note(NoteRequest note) {
  // Cut before the test, since trimming can leave a title of white space empty.
  note.title = truncate_with_ellipsis(note.title, kTitleLimit);
  if (note.title.empty()) return base::fail(std::string(kNeedsTitle));
  if (!is_app_route(note.route)) return base::fail(std::string(kNeedsAppRoute));
  if (!buttons_valid(note.actions)) return base::fail(std::string(kBadButtons));
  if (!data_valid(note.data)) return base::fail(std::string(kBadData));
  note.tag = truncate_with_ellipsis(note.tag, kTagLimit);
  note.body = truncate_with_ellipsis(note.body, kBodyLimit);
  note.actions = truncate_action_labels(std::move(note.actions));
  return note;
}

}  // namespace notifications
