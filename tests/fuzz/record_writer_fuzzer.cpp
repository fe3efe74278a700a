// The record writer against the reader: every line the writer makes reads back as one
// record, and a record that was not rejected reads back with the fields as given.
#include <fuzzer/FuzzedDataProvider.h>

#include "base/json.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/record_line.h"
#include "diagnostics/store.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kLaunchId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Depths 0 to 2 may pick a list or an object, deeper ones only a scalar, so a call at depth 0
// nests at most three containers. Once the input runs out, the pick falls to 0, an empty string,
// which also ends the recursion.
base::Json value_from(FuzzedDataProvider& input, int depth) {
  switch (input.ConsumeIntegralInRange<int>(0, depth > 2 ? 3 : 5)) {
    case 0: return input.ConsumeRandomLengthString(64);
    case 1: return input.ConsumeIntegral<std::int64_t>();
    case 2: return input.ConsumeBool();
    case 3: return nullptr;
    case 4: {
      auto list = base::Json::array();
      for (int n = input.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) list.push_back(value_from(input, depth + 1));
      return list;
    }
    default: {
      auto object = base::Json::object();
      // A repeated key overwrites the earlier value, so the object may end up with fewer than n
      // entries.
      for (int n = input.ConsumeIntegralInRange<int>(0, 4); n > 0; --n)
        object[input.ConsumeRandomLengthString(16)] = value_from(input, depth + 1);
      return object;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // A new writer for each input, so that a failure replays from its input alone.
  diagnostics::LaunchWriter writer;
  auto ts = input.ConsumeIntegralInRange<base::FileTime>(base::kUnixEpochFileTime, 2650467743999999999ULL);
  auto kind = input.ConsumeRandomLengthString(48);
  // Starting at depth 3 yields a scalar, which exercises fields that are not an object.
  auto fields = input.ConsumeBool() ? value_from(input, 0) : value_from(input, 3);
  // Copied before the move below, for the comparison at the end.
  auto given = fields;

  diagnostics::RecordText room;
  std::string_view line = diagnostics::validate_record(writer, kLaunchId, ts, kind, std::move(fields), room);
  fuzz_support::expect(!line.empty() && line.back() == '\n', "a line ends with its line feed");
  // The check above must come first: on an empty line, size() - 1 would wrap around.
  std::string_view body(line.data(), line.size() - 1);
  fuzz_support::expect(body.find('\n') == std::string_view::npos, "one line per record");
  auto record = diagnostics::parse_launch_record(body);
  fuzz_support::expect(record.has_value() && record->is_object(), "the reader reads the line as a record");
  // The line feed counts: 4096 bytes may pass as they are, 4097 must be the marker.
  fuzz_support::expect(line.size() < 4096 + 1 || (*record)["kind"] == diagnostics::kRejectedRecordKind,
                       "long records become the rejection marker");

  auto written_kind = diagnostics::json_str_field(*record, "kind");
  fuzz_support::expect(written_kind.has_value(), "the record names its kind");
  // A rejection is accepted at any length, and its fields are not compared.
  if (*written_kind == diagnostics::kRejectedRecordKind || !given.is_object()) return 0;
  for (const auto& [key, value] : given.items()) {
    // Given fields with these names are skipped, as the record may hold its own values there.
    if (key == "ts" || key == "launch_id" || key == "seq" || key == "kind" || key == "component") continue;
    fuzz_support::expect(record->contains(key) && (*record)[key] == value, "a field reads back as given");
  }
  return 0;
}
