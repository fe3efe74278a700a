#include "diagnostics/record_line.h"

#include <atomic>
#include <optional>

#include "diagnostics/guards.h"
#include "diagnostics/limits.h"
#include "diagnostics/time_forms.h"

namespace diagnostics {

std::string_view component_for_kind(std::string_view kind) {
  std::string_view first = kind.substr(0, kind.find('.'));
  if (first == "runner") return "runner";
  if (first == "update") return "updater";
  if (first == "webview") return "webview";
  if (first == "frontend") return "frontend";
  if (first == "diagnostics") return "diagnostics";
  return "shell";
}

base::Json build_envelope(base::FileTime ts, std::string_view launch_id, std::uint64_t seq,
                          std::string_view kind, base::Json fields) {
  base::Json record = std::move(fields);
  // The envelope's values stand over fields of the same name.
  record["ts"] = format_timestamp(ts);
  record["launch_id"] = launch_id;
  record["seq"] = seq;
  record["kind"] = kind;
  record["component"] = component_for_kind(kind);
  return record;
}

namespace {

constexpr std::size_t kEnvelopeKeys = 5;

// The byte order base::Json keeps its keys in. Keys mostly differ in their first byte,
// which then decides without a full comparison.
bool key_precedes(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return a < b;
}

// The fields in the order the record object holds its keys, ascending bytes, each key once.
class FieldTable {
 public:
  FieldTable() {}  // the room stays unwritten until a field is put in it
  // The members of an object, already in that order. Out of line: most records come as a
  // list.
  [[gnu::noinline]] void take_members(const base::Json::object_t& members) {
    for (const auto& [key, value] : members) fields_[size_++] = Field{FieldKey(key), FieldValue(value)};
  }
  // A list in any order; of a repeated key, the first value stands. False when the list
  // holds more keys than a record may.
  bool take_list(std::span<const Field> list) {
    for (const Field& field : list) {
      std::size_t at = size_;
      while (at > 0 && key_precedes(field.key.text(), fields_[at - 1].key.text())) --at;
      if (at > 0 && fields_[at - 1].key.text() == field.key.text()) continue;
      if (size_ == kMaxObjectKeys) return false;
      for (std::size_t i = size_; i > at; --i) fields_[i] = fields_[i - 1];
      fields_[at] = field;
      ++size_;
    }
    return true;
  }
  std::span<const Field> fields() const { return {fields_, size_}; }
  bool contains(std::string_view key) const {
    for (const Field& field : fields()) {
      if (field.key.text() == key) return true;
    }
    return false;
  }

 private:
  union {
    Field fields_[kMaxObjectKeys];
  };
  std::size_t size_ = 0;
};

// Floating-point numbers keep the JSON writer's shortest form. Rare in records, and kept
// out of the way of the common ones.
[[gnu::noinline, gnu::cold]] void append_real(double number, LineCursor& line) {
  line.put(base::to_compact(base::Json(number)));
}

// A field's value as the general JSON writer writes it, when it keeps the shape rules.
[[gnu::always_inline]] inline std::optional<std::string_view> append_field_value(const FieldValue& value,
                                                                                 LineCursor& line, RecordText& room) {
  switch (value.kind()) {
    case FieldValue::Kind::null:
      line.put("null");
      return std::nullopt;
    case FieldValue::Kind::boolean:
      line.put(value.flag() ? "true" : "false");
      return std::nullopt;
    case FieldValue::Kind::integer:
      line.put_integer(value.integer());
      return std::nullopt;
    case FieldValue::Kind::unsigned_integer:
      line.put_integer(value.unsigned_integer());
      return std::nullopt;
    case FieldValue::Kind::real:
      append_real(value.real(), line);
      return std::nullopt;
    case FieldValue::Kind::text:
      if (!put_safe_text(value.text(), line)) return "free_text";
      return std::nullopt;
    case FieldValue::Kind::json: {
      line.close();
      auto failure = append_checked_json(value.json(), 1, room);
      line.reopen();
      return failure;
    }
  }
  return std::nullopt;
}

// The record's compact text, written straight from the envelope values and the fields
// without building the record object: the envelope keys are merged into the fields'
// ascending key order as the record object would hold them. The checks and their order
// are those of check_payload_shape over that object: the key count first, then each
// entry in key order.
std::optional<std::string_view> write_record(RecordText& room, base::FileTime ts, LineMemo& memo,
                                             std::string_view launch_id, std::uint64_t seq, std::string_view kind,
                                             const RecordFields& fields) {
  FieldTable table;
  if (const base::Json* object = fields.json()) {
    const auto& members = object->get_ref<const base::Json::object_t&>();
    // Even were five of its keys the envelope's, the record would hold too many.
    if (members.size() > kMaxObjectKeys) return "too_many_keys";
    table.take_members(members);
  } else if (!table.take_list(fields.list())) {
    return "too_many_keys";
  }
  // The time goes to a buffer of its own size: no allocation on the record's way.
  char ts_buffer[kTimestampBufferBytes];
  const char* ts_end = write_timestamp(ts_buffer, ts, memo.time);
  const std::string_view ts_text(ts_buffer, static_cast<std::size_t>(ts_end - ts_buffer));
  // The launch id stays the same from record to record: once found to be a token, it is
  // taken as one for as long as it is the same text.
  if (launch_id != memo.token_launch_id && is_safe_token(launch_id)) memo.token_launch_id.assign(launch_id);
  const bool launch_id_is_token = !launch_id.empty() && launch_id == memo.token_launch_id;
  // The envelope's values are texts, but for the sequence number.
  struct EnvelopeEntry {
    std::string_view key;
    std::string_view text;
    bool known_safe;  // made here or checked already: a token, nothing to escape
  };
  constexpr std::size_t kSeqEntry = 3;
  const EnvelopeEntry envelope[kEnvelopeKeys] = {
      {"component", component_for_kind(kind), true},
      {"kind", kind, true},
      {"launch_id", launch_id, launch_id_is_token},
      {"seq", {}, true},
      {"ts", ts_text, true},
  };
  if (table.fields().size() + kEnvelopeKeys > kMaxObjectKeys) [[unlikely]] {
    std::size_t keys = table.fields().size() + kEnvelopeKeys;
    for (const auto& entry : envelope) {
      if (table.contains(entry.key)) --keys;
    }
    if (keys > kMaxObjectKeys) return "too_many_keys";
  }

  // The writing stays in this function, so that the cursor's position stays in a register.
  LineCursor line(room);
  auto put_key = [&](std::string_view key) __attribute__((always_inline)) {
    line.put(line.size() > 1 ? std::string_view(",\"") : std::string_view("\""));
    line.put(key);  // a safe key needs no escaping
    line.put("\":");
  };
  auto write_envelope_entry = [&](std::size_t index)
                                  __attribute__((always_inline)) -> std::optional<std::string_view> {
    const EnvelopeEntry& entry = envelope[index];
    put_key(entry.key);
    if (index == kSeqEntry) {
      line.put_integer(seq);
    } else if (entry.known_safe) {
      line.put_quoted(entry.text);
    } else if (!put_safe_text(entry.text, line)) {
      return "free_text";
    }
    return std::nullopt;
  };

  line.put('{');
  std::size_t next = 0;
  for (const Field& field : table.fields()) {
    const std::string_view key = field.key.text();
    while (next < kEnvelopeKeys && key_precedes(envelope[next].key, key)) {
      if (auto failure = write_envelope_entry(next++)) return failure;
    }
    if (next < kEnvelopeKeys && envelope[next].key == key) continue;  // the envelope's value stands
    if (!field.key.is_safe()) return "bad_key";
    put_key(key);
    if (auto failure = append_field_value(field.value, line, room)) return failure;
  }
  while (next < kEnvelopeKeys) {
    if (auto failure = write_envelope_entry(next++)) return failure;
  }
  line.put('}');
  line.close();
  return std::nullopt;
}

// The diagnostics.rejected_record line in place of a record, kept in the writer.
[[gnu::noinline, gnu::cold]] std::string_view write_marker(LaunchWriter& writer, std::string_view launch_id,
                                                          base::FileTime ts, std::uint64_t seq,
                                                          std::string_view checked_kind, std::string_view reason) {
  base::Json marker = {{"rejected_kind", checked_kind}, {"reason", reason}};
  writer.marker_line = base::to_compact(build_envelope(ts, launch_id, seq, kRejectedRecordKind, std::move(marker)));
  writer.marker_line += '\n';
  return writer.marker_line;
}

}  // namespace

std::string_view validate_record(LaunchWriter& writer, std::string_view launch_id, base::FileTime ts,
                                 std::string_view kind, RecordFields&& fields, RecordText& room) {
  // Atomic because the fault filter takes a number too, from a signal handler that can't
  // wait for the writer's lock.
  std::uint64_t seq = std::atomic_ref<std::uint64_t>(writer.seq).fetch_add(1, std::memory_order_relaxed) + 1;
  std::string_view checked_kind = is_safe_token(kind) ? kind : kOtherKind;
  std::optional<std::string_view> rejection;
  if (!fields.is_object()) {
    rejection = "not_an_object";
  } else {
    rejection = write_record(room, ts, writer.memo, launch_id, seq, checked_kind, fields);
    if (!rejection) {
      if (!room.full()) {
        LineCursor end(room);
        end.put('\n');
        end.close();
        return room.view();
      }
      rejection = "too_large";
    }
  }
  return write_marker(writer, launch_id, ts, seq, checked_kind, *rejection);
}

}  // namespace diagnostics
