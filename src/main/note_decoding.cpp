/*
 * Turns one JSON value into a NoteRequest, stopping at the first part that does not fit and
 * returning the message for it. An object is looked up by key and an array is read by position,
 * but both forms go through put_field, so a field's type rules are the same in either. The field
 * numbers 0 to 5 tie the steps together: kFieldNames, field_required, put_field and the array
 * positions must keep the same order.
 */
#include "main/note_decoding.h"

#include <array>
#include <string_view>

#include "main/json_messages.h"

namespace shell {
namespace {

using notifications::NoteAction;
using notifications::NoteRequest;

constexpr std::string_view kNoteExpected = "struct NoteRequest";
constexpr std::string_view kNoteLength = "struct NoteRequest with 6 elements";
constexpr std::string_view kActionExpected = "struct NoteAction";
constexpr std::string_view kActionLength = "struct NoteAction with 2 elements";
constexpr std::string_view kFewerElements = "fewer elements in array";
constexpr std::size_t kNoteFields = 6;
// Counts up to the last required position, so the body falls inside it: an array can't skip the
// body and still reach the route.
constexpr std::size_t kNoteRequiredPrefix = 4;  // tag, title, body (defaulted), route

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

base::Result<std::string> text(const base::Json& value) {
  if (!value.is_string()) return base::fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// The id is checked completely before the label is looked for, so an object with a numeric id and
// no label reports the id's type. Other keys in the object are ignored.
base::Result<NoteAction> decode_action(const base::Json& value) {
  NoteAction action;
  if (value.is_object()) {
    auto id = value.find("id");
    if (id == value.end()) return base::fail(missing_field("id"));
    auto id_text = text(*id);
    if (!id_text) return base::fail(id_text.error());
    auto label = value.find("label");
    if (label == value.end()) return base::fail(missing_field("label"));
    auto label_text = text(*label);
    if (!label_text) return base::fail(label_text.error());
    return NoteAction{std::move(*id_text), std::move(*label_text)};
  }
  if (!value.is_array()) return base::fail(invalid_type(value, kActionExpected));
  // The two lengths differ in wording: one element is reported as 1 against kActionLength, three
  // as 3 against kFewerElements.
  if (value.size() < 2) return base::fail(invalid_length(value.size(), kActionLength));
  if (value.size() > 2) return base::fail(invalid_length(value.size(), kFewerElements));
  auto id_text = text(value[0]);
  if (!id_text) return base::fail(id_text.error());
  auto label_text = text(value[1]);
  if (!label_text) return base::fail(label_text.error());
  return NoteAction{std::move(*id_text), std::move(*label_text)};
}

// One bad action fails the whole list, while an empty array gives an empty list.
base::Result<std::vector<NoteAction>> decode_actions(const base::Json& value) {
  if (!value.is_array()) return base::fail(invalid_type(value, "a sequence"));
  std::vector<NoteAction> actions;
  for (const auto& item : value) {
    auto action = decode_action(item);
    if (!action) return base::fail(action.error());
    actions.push_back(std::move(*action));
  }
  return actions;
}

// Null is refused like any other non-object; leaving the key out is how a note keeps the default
// data.
base::Result<base::Json> decode_data(const base::Json& value) {
  if (!value.is_object()) return base::fail(invalid_type(value, "a map"));
  return value;
}

// Puts one field's value into the note: 0 tag, 1 title, 2 body, 3 route, 4 actions, 5 data.
base::Result<void> put_field(NoteRequest& note, std::size_t field, const base::Json& value) {
  if (field == 4) {
    auto actions = decode_actions(value);
    if (!actions) return base::fail(actions.error());
    note.actions = std::move(*actions);
    return base::ok();
  }
  if (field == 5) {
    auto data = decode_data(value);
    if (!data) return base::fail(data.error());
    note.data = std::move(*data);
    return base::ok();
  }
  auto value_text = text(value);
  if (!value_text) return base::fail(value_text.error());
  // Fields 4 and 5 have returned by now, so the index stays within these four as long as callers
  // pass a number below kNoteFields.
  std::array<std::string*, 4> texts = {&note.tag, &note.title, &note.body, &note.route};
  *texts[field] = std::move(*value_text);
  return base::ok();
}

constexpr std::array<std::string_view, kNoteFields> kFieldNames = {"tag", "title", "body", "route", "actions", "data"};

bool field_required(std::size_t field) { return field == 0 || field == 1 || field == 3; }

}  // namespace

base::Result<NoteRequest> decode_note_request(const base::Json& value) {
  NoteRequest note;
  if (value.is_object()) {
    // The order of kFieldNames decides which error is reported, not the order of keys in the
    // object: a missing title is named before a route of the wrong type.
    for (std::size_t field = 0; field < kNoteFields; ++field) {
      auto found = value.find(std::string(kFieldNames[field]));
      if (found == value.end()) {
        if (field_required(field)) return base::fail(missing_field(kFieldNames[field]));
        continue;
      }
      if (auto put = put_field(note, field, *found); !put) return base::fail(put.error());
    }
    return note;
  }
  if (!value.is_array()) return base::fail(invalid_type(value, kNoteExpected));
  // Checked before any element is read, so seven elements report their length even when the first
  // is not a string.
  if (value.size() > kNoteFields) return base::fail(invalid_length(value.size(), kFewerElements));
  for (std::size_t field = 0; field < kNoteFields; ++field) {
    if (field >= value.size()) {
      // A short array leaves the body and the trailing fields to their defaults, but the
      // route is required: the first missing required position is the length reported.
      if (field < kNoteRequiredPrefix) {
        // An array of tag and title stops at field 2 and reports 3, the route's position; an array
        // of one stops at field 1 and reports 1. Elements before the gap are decoded first, so a
        // wrong type among them is reported instead.
        std::size_t missing = field == 2 ? 3 : field;
        return base::fail(invalid_length(missing, kNoteLength));
      }
      break;
    }
    if (auto put = put_field(note, field, value[field]); !put) return base::fail(put.error());
  }
  return note;
}

}  // namespace shell
