#pragma once
// Exports of the running journal: the dashboard's command, the tray's item and the
// self-test export through here and leave one record of the outcome.
#include "base/result.h"
#include "diagnostics/export_bundle.h"
#include "diagnostics/store.h"

namespace diagnostics {

// Writes a bundle of the store's journal into its default export folder and records
// diagnostics.exported or diagnostics.export_failed. "no_data_dir", with nothing recorded
// or touched, when the store has no folder.
base::Result<ExportResult> export_now(DiagnosticsStore& store);

}  // namespace diagnostics
