#pragma once
// The five diagnostics commands of the dashboard, as plain jobs: the dispatcher reads the
// arguments with the read_* functions (a failure ends the call before any job runs), then
// runs the job on the blocking pool with the process's journal (global_store()) and
// answers with its JSON value or its failure text. No command checks its caller.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "diagnostics/export_bundle.h"
#include "diagnostics/store.h"
#include "port/opener.h"

namespace diagnostics {

inline constexpr std::string_view kStatusCommand = "diagnostics_status";
inline constexpr std::string_view kExportCommand = "diagnostics_export";
inline constexpr std::string_view kRevealCommand = "diagnostics_reveal";
inline constexpr std::string_view kFrontendReadyCommand = "diagnostics_frontend_ready";
inline constexpr std::string_view kWebviewEventCommand = "diagnostics_webview_event";

inline constexpr std::string_view kNotInitialized = "diagnostics are not initialized";
inline constexpr std::string_view kNoFolderOnThisComputer = "diagnostics have no folder on this computer";

// Shows a file or folder in the file manager: the port's reveal_in_folder for a bundle,
// its open_folder for the diagnostics folder.
using RevealInFolder = std::function<base::Result<void>(const std::filesystem::path&)>;

struct ExportArguments {
  bool reveal = false;
};

struct FrontendReadyArguments {
  std::string app_version;
  std::string runtime_version;
};

struct WebviewEventArguments {
  base::Json event;  // exactly as the page sent it
};

// {reveal: boolean}.
base::Result<ExportArguments> read_export_arguments(const base::Json& arguments);
// {appVersion: string, runtimeVersion: string}, appVersion read first.
base::Result<FrontendReadyArguments> read_frontend_ready_arguments(const base::Json& arguments);
// {event: any value}.
base::Result<WebviewEventArguments> read_webview_event_arguments(const base::Json& arguments);

// The status snapshot, keys in the reply's order.
base::Result<base::OrderedJson> diagnostics_status(const std::shared_ptr<DiagnosticsStore>& store);

// Writes a bundle and, when asked, shows it selected in its folder (a failure to show is
// ignored); the ExportResult, or "export failed (<code>)".
base::Result<base::OrderedJson> diagnostics_export(const std::shared_ptr<DiagnosticsStore>& store,
                                                   const ExportArguments& arguments,
                                                   const RevealInFolder& reveal = port::reveal_in_folder);

// Opens the diagnostics folder in the file manager without creating it; null, or the
// system's error text.
base::Result<base::OrderedJson> diagnostics_reveal(const std::shared_ptr<DiagnosticsStore>& store,
                                                   const RevealInFolder& open = port::open_folder);

// Records frontend.bundle_executed with the two versions (unsafe ones as "unknown");
// true when it was written.
base::Result<base::OrderedJson> diagnostics_frontend_ready(const std::shared_ptr<DiagnosticsStore>& store,
                                                           const FrontendReadyArguments& arguments);

// Hands the page's event to the front-end intake; true when it made a record.
base::Result<base::OrderedJson> diagnostics_webview_event(const std::shared_ptr<DiagnosticsStore>& store,
                                                          const WebviewEventArguments& arguments);

// The export reply: path, bytes, launches, dropped_lines, exported_at.
base::OrderedJson export_result_json(const ExportResult& result);

}  // namespace diagnostics
