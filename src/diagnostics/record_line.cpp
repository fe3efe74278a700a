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

// The byte order base::Json keeps its keys in. The envelope keys differ in their first
// byte, which mostly decides without a full comparison.
bool key_precedes(std::string_view envelope_key, std::string_view key) {
  if (!key.empty() && envelope_key[0] != key[0]) {
    return static_cast<unsigned char>(envelope_key[0]) < static_cast<unsigned char>(key[0]);
  }
  return envelope_key < key;
}

// The record's compact text, written straight from the envelope values and the fields
// without building the record object: the envelope keys are merged into the fields'
// ascending key order as the record object would hold them. The checks and their order
// are those of check_payload_shape over that object: the key count first, then each
// entry in key order.
std::optional<std::string> write_record(RecordText& line, base::FileTime ts, LineMemo& memo,
                                        std::string_view launch_id, std::uint64_t seq, std::string_view kind,
                                        const base::Json& fields) {
  // The time goes to a buffer of its own size: no allocation on the record's way.
  char ts_buffer[kTimestampBufferBytes];
  const char* ts_end = write_timestamp(ts_buffer, ts, memo.time);
  const std::string_view ts_text(ts_buffer, static_cast<std::size_t>(ts_end - ts_buffer));
  // The launch id stays the same from record to record: once found to be a token, it is
  // taken as one for as long as it is the same text.
  if (launch_id != memo.token_launch_id && is_safe_token(launch_id)) memo.token_launch_id.assign(launch_id);
  const bool launch_id_is_token = !launch_id.empty() && launch_id == memo.token_launch_id;
  struct EnvelopeEntry {
    std::string_view key;
    base::Json::value_t type;
    std::string_view text;
    bool known_safe;  // made here or checked already: a token, nothing to escape
  };
  const EnvelopeEntry envelope[kEnvelopeKeys] = {
      {"component", base::Json::value_t::string, component_for_kind(kind), true},
      {"kind", base::Json::value_t::string, kind, true},
      {"launch_id", base::Json::value_t::string, launch_id, launch_id_is_token},
      {"seq", base::Json::value_t::number_unsigned, {}, true},
      {"ts", base::Json::value_t::string, ts_text, true},
  };
  if (fields.size() + kEnvelopeKeys > kMaxObjectKeys) {
    std::size_t keys = fields.size() + kEnvelopeKeys;
    for (const auto& entry : envelope) {
      if (fields.contains(entry.key)) --keys;
    }
    if (keys > kMaxObjectKeys) return "too_many_keys";
  }

  auto write_envelope_entry = [&](const EnvelopeEntry& entry) -> std::optional<std::string> {
    if (line.size() > 1) line.put(',');
    line.put('"');
    line.put(entry.key);
    line.put("\":");
    if (entry.type == base::Json::value_t::number_unsigned) {
      line.put_integer(seq);
      return std::nullopt;
    }
    if (entry.known_safe) {
      line.put('"');
      line.put(entry.text);
      line.put('"');
      return std::nullopt;
    }
    if (!append_safe_text(entry.text, line)) return "free_text";
    return std::nullopt;
  };

  line.put('{');
  std::size_t next = 0;
  for (const auto& [key, value] : fields.get_ref<const base::Json::object_t&>()) {
    while (next < kEnvelopeKeys && key_precedes(envelope[next].key, key)) {
      if (auto failure = write_envelope_entry(envelope[next++])) return failure;
    }
    if (next < kEnvelopeKeys && envelope[next].key == key) continue;  // the envelope's value stands
    if (!is_safe_key(key)) return "bad_key";
    if (line.size() > 1) line.put(',');
    line.put('"');
    line.put(key);
    line.put("\":");
    if (auto failure = append_checked_json(value, 1, line)) return failure;
  }
  while (next < kEnvelopeKeys) {
    if (auto failure = write_envelope_entry(envelope[next++])) return failure;
  }
  line.put('}');
  return std::nullopt;
}

}  // namespace

void validate_record(LaunchWriter& writer, std::string_view launch_id, base::FileTime ts, std::string_view kind,
                     base::Json fields, std::string& line) {
  // Atomic because the fault filter takes a number too, from a signal handler that can't
  // wait for the writer's lock.
  std::uint64_t seq = std::atomic_ref<std::uint64_t>(writer.seq).fetch_add(1, std::memory_order_relaxed) + 1;
  std::string_view checked_kind = is_safe_token(kind) ? kind : kOtherKind;
  std::optional<std::string> rejection;
  if (!fields.is_object()) {
    rejection = "not_an_object";
  } else {
    RecordText text;
    rejection = write_record(text, ts, writer.memo, launch_id, seq, checked_kind, fields);
    // The caller's fields are freed here, member by member: freed whole, the library first
    // moves every member to a list of its own, a heap allocation a record.
    base::Json::object_t members = std::move(fields.get_ref<base::Json::object_t&>());
    if (!rejection) {
      if (!text.full()) {
        line.assign(text.view());
        line += '\n';
        return;
      }
      rejection = "too_large";
    }
  }
  base::Json marker = {{"rejected_kind", checked_kind}, {"reason", *rejection}};
  line = base::to_compact(build_envelope(ts, launch_id, seq, kRejectedRecordKind, std::move(marker)));
  line += '\n';
}

}  // namespace diagnostics
