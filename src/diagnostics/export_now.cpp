/*
 * Runs one export of the store's journal into the default folder and then records the outcome in
 * that same journal, so the bundle is built before the record about it is written.
 */
#include "diagnostics/export_now.h"

#include "diagnostics/writer.h"

namespace diagnostics {
namespace {
constexpr std::string_view kNoDataDir = "no_data_dir";
constexpr std::string_view kExportedKind = "diagnostics.exported";
constexpr std::string_view kExportFailedKind = "diagnostics.export_failed";
}  // namespace

base::Result<ExportResult> export_now(DiagnosticsStore& store) {
  if (!store.dir) return base::fail(std::string(kNoDataDir));
  auto result = build_export_bundle(*store.dir, store.build, store.launch_id, snapshot_hooks(store), std::nullopt,
                                    store.user_profile, store.clock);
  if (result) {
    record_event(store, kExportedKind,
                 {{"bytes", result->bytes},
                  {"launches", result->launches},
                  {"dropped_lines", result->dropped_lines},
                  {"custom_dir", false}},
                 false);
  } else {
    record_event(store, kExportFailedKind, {{"code", result.error()}}, false);
  }
  // A successful result still carries its hold, so the bundle is kept from pruning until the
  // caller lets the result go.
  return result;
}

}  // namespace diagnostics
