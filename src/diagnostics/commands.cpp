/*
 * Carries out the dashboard's diagnostics commands in two stages. The read functions turn the
 * page's JSON into typed arguments and stop at the first bad one; the jobs then work on the
 * journal store they are handed. Every job refuses a null store before doing anything else, and
 * expected failures travel back as result values holding the text for the page.
 */
#include "diagnostics/commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/files.h"
#include "base/io_errors.h"
#include "diagnostics/commands_arguments.h"
#include "diagnostics/export_now.h"
#include "diagnostics/frontend_event.h"
#include "diagnostics/guards.h"
#include "diagnostics/status.h"
#include "diagnostics/writer.h"

namespace diagnostics {
namespace {

constexpr std::string_view kBundleExecutedKind = "frontend.bundle_executed";
constexpr std::string_view kUnknownVersion = "unknown";

std::string version_or_unknown(const std::string& version) {
  return is_safe_token(version) ? version : std::string(kUnknownVersion);
}

}  // namespace

base::Result<ExportArguments> read_export_arguments(const base::Json& arguments) {
  auto reveal = bool_argument(arguments, kExportCommand, "reveal");
  if (!reveal) return base::fail(reveal.error());
  return ExportArguments{*reveal};
}

base::Result<FrontendReadyArguments> read_frontend_ready_arguments(const base::Json& arguments) {
  // The order decides which error the page sees: with both versions missing, the failure names
  // appVersion.
  auto app_version = text_argument(arguments, kFrontendReadyCommand, "appVersion");
  if (!app_version) return base::fail(app_version.error());
  auto runtime_version = text_argument(arguments, kFrontendReadyCommand, "runtimeVersion");
  if (!runtime_version) return base::fail(runtime_version.error());
  return FrontendReadyArguments{std::move(*app_version), std::move(*runtime_version)};
}

base::Result<WebviewEventArguments> read_webview_event_arguments(const base::Json& arguments) {
  auto event = any_argument(arguments, kWebviewEventCommand, "event");
  if (!event) return base::fail(event.error());
  return WebviewEventArguments{std::move(*event)};
}

base::Result<base::OrderedJson> diagnostics_status(const std::shared_ptr<DiagnosticsStore>& store) {
  if (!store) return base::fail(std::string(kNotInitialized));
  return status_json(diagnostics_status_snapshot(*store));
}

base::Result<base::OrderedJson> diagnostics_export(const std::shared_ptr<DiagnosticsStore>& store,
                                                   const ExportArguments& arguments, const RevealInFolder& reveal) {
  if (!store) return base::fail(std::string(kNotInitialized));
  // The result stays in scope until the reply is built, so any lock hold it carries on the bundle
  // outlasts the reveal and keeps a concurrent prune from deleting the file meanwhile.
  auto exported = export_now(*store);
  if (!exported) return base::fail("export failed (" + exported.error() + ")");
  // The bundle is written whether or not the file manager can show it.
  if (arguments.reveal) (void)reveal(base::absolute_or_same(exported->path));
  return export_result_json(*exported);
}

base::Result<base::OrderedJson> diagnostics_reveal(const std::shared_ptr<DiagnosticsStore>& store,
                                                   const RevealInFolder& open) {
  if (!store) return base::fail(std::string(kNotInitialized));
  auto status = diagnostics_status_snapshot(*store);
  // The snapshot's folder is optional; without this test the next line would dereference an empty
  // value.
  if (!status.dir) return base::fail(std::string(kNoFolderOnThisComputer));
  std::filesystem::path folder(*status.dir);
  // Only looked at: a folder deleted since start-up is reported, never made again.
  struct stat metadata {};
  // errno is read straight after the failed call, before anything else can overwrite it.
  if (::stat(folder.c_str(), &metadata) != 0) return base::fail(base::os_error_text(errno));
  // Unlike in the export, a failure to show is returned, because showing the folder is all this
  // command does.
  auto shown = open(base::absolute_or_same(folder));
  if (!shown) return base::fail(shown.error());
  // Success has no detail to give, so the page gets JSON null.
  return base::OrderedJson(nullptr);
}

base::Result<base::OrderedJson> diagnostics_frontend_ready(const std::shared_ptr<DiagnosticsStore>& store,
                                                           const FrontendReadyArguments& arguments) {
  if (!store) return base::fail(std::string(kNotInitialized));
  base::Json fields = base::Json::object();
  // An unsafe version doesn't fail the call: it is replaced, so the event still reaches the
  // journal with its other field intact.
  fields["app_version"] = version_or_unknown(arguments.app_version);
  fields["runtime_version"] = version_or_unknown(arguments.runtime_version);
  // False is still a successful reply; it tells the page that no record was written.
  return base::OrderedJson(record_event(*store, kBundleExecutedKind, std::move(fields), false));
}

base::Result<base::OrderedJson> diagnostics_webview_event(const std::shared_ptr<DiagnosticsStore>& store,
                                                          const WebviewEventArguments& arguments) {
  if (!store) return base::fail(std::string(kNotInitialized));
  return base::OrderedJson(record_frontend_event(*store, arguments.event));
}

// The ordered object keeps insertion order, so the order of these assignments is the order of the
// keys in the reply. The result's lock hold is left out.
base::OrderedJson export_result_json(const ExportResult& result) {
  base::OrderedJson out = base::OrderedJson::object();
  out["path"] = result.path;
  out["bytes"] = result.bytes;
  out["launches"] = result.launches;
  out["dropped_lines"] = result.dropped_lines;
  out["exported_at"] = result.exported_at;
  return out;
}

}  // namespace diagnostics
