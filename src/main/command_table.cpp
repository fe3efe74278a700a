/*
 * Holds the fixed table of commands the dashboard can call, each with its name, the way it is run,
 * what it declares and the function that does the work. Most functions here are thin adapters:
 * they take checked values out of a CommandCall, pass them to another part of the program and turn
 * the result into JSON or a failure text. They rely on the call having been decoded against the
 * declarations in the same row, so a row and its function have to change together. Lookups go
 * through find_command, and compile-time checks guard the assumptions it makes.
 */
#include "main/command_table.h"

#include "diagnostics/commands.h"
#include "diagnostics/writer.h"
#include "framework/paths.h"
#include "framework/state.h"
#include "main/events.h"
#include "main/file_commands.h"
#include "main/links.h"
#include "main/notify_command.h"
#include "main/prefs.h"
#include "main/quorlets_commands.h"
#include "main/shell_options.h"
#include "main/command_call.h"
#include "main/tray.h"
#include "main/window_picker_shortcut.h"
#include "updater/commands.h"
#include "updater/cycle.h"
#include "window_picker_helper/picker_commands.h"
#include "zyt/commands.h"

namespace shell {
namespace {

using Type = ArgumentType;

// Returns a reference into the application's options rather than a copy, so those options have to
// stay in place while the command runs.
const zyt::Options& runtime(const CommandCall& call) { return shell_options(call.app)->runtime; }

// Turns a text result into a command outcome: the text becomes a JSON string, and an error is
// passed on with its wording unchanged.
CommandOutcome answer(base::Result<std::string> text) {
  if (!text) return base::fail(text.error());
  return base::OrderedJson(std::move(*text));
}

// --- the shell's own ---

CommandOutcome zyt_url(CommandCall& call) { return base::OrderedJson(zyt::zyt_url(runtime(call))); }

// The state pointer can be dereferenced without a test because the row declares it: decode_call
// refuses the call if the state isn't managed. The other functions that use call.pending,
// call.prefs or call.shortcut depend on the same rule.
CommandOutcome zyt_status(CommandCall& call) { return zyt::zyt_status(*call.zyt, runtime(call)); }

CommandOutcome zyt_restart(CommandCall& call) { return answer(zyt::zyt_restart(*call.zyt, runtime(call))); }

CommandOutcome zyt_local_token(CommandCall& call) { return answer(zyt::zyt_local_token(runtime(call))); }

CommandOutcome links_take(CommandCall& call) {
  // Only the dashboard takes the queue; another window's call leaves it for the dashboard.
  if (call.window_label != kMainWindowLabel) return base::OrderedJson::array();
  return base::OrderedJson(take_links(*call.pending));
}

// Success has no value to report, so the page gets JSON null. The other commands that only perform
// an action answer in the same way.
CommandOutcome window_picker_open(CommandCall& call) {
  auto forward = window_picker::bring_main_window_forward(call.app);
  if (!forward) return base::fail(forward.error());
  return base::OrderedJson(nullptr);
}

CommandOutcome window_picker_shortcut_status(CommandCall& call) { return shortcut_status_json(*call.shortcut); }

// The key must match the one in kPid letter for letter. Under another key, value() would find no
// entry and return JSON null, which isn't a number.
CommandOutcome window_picker_allow_focus(CommandCall& call) {
  auto granted = window_picker::allow_foreground_for(call.u32("pid"));
  if (!granted) return base::fail(granted.error());
  return base::OrderedJson(nullptr);
}

// Built afresh for each call from the resource folder and the current shell options, and shared by
// the inventory and launch commands so that both work from the same settings.
window_picker::PickerContext picker_context(const CommandCall& call) {
  auto options = shell_options(call.app);
  return window_picker::PickerContext{framework::resource_folder(), options->runtime, options->picker};
}

CommandOutcome window_picker_inventory(CommandCall& call) {
  return window_picker::window_picker_inventory(picker_context(call));
}

CommandOutcome window_picker_launch(CommandCall& call) {
  return window_picker::window_picker_launch(picker_context(call), call.text("appId"));
}

// --- the other parts' ---

CommandOutcome zyt_ensure(CommandCall& call) {
  // Looks up both states itself, since its row declares only the application handle. The order and
  // the failure texts match what decode_call would produce for declared states, but the lookup
  // happens when the body runs instead of during decoding. The local pointers keep both objects
  // alive until zyt_ensure returns.
  auto zyt = framework::state<zyt::Zyt>(call.app);
  if (!zyt) return base::fail(missing_state_text(state_key_text(StateKey::zyt), call.command));
  auto paths = framework::state<zyt::Paths>(call.app);
  if (!paths) return base::fail(missing_state_text(state_key_text(StateKey::paths), call.command));
  return answer(zyt::zyt_ensure(*zyt, *paths, runtime(call)));
}

CommandOutcome zyt_pair_begin(CommandCall& call) {
  auto answer = zyt::zyt_pair_begin(call.optional_text("apiUrl"), runtime(call));
  if (!answer) return base::fail(answer.error());
  // The peer's JSON is passed on as text, without being parsed and written out again. Once
  // answer_text is set, the null returned below is only a placeholder. The local variable hides
  // the answer function in this body, so that helper can't be called here.
  call.answer_text = std::move(*answer);
  return base::OrderedJson(nullptr);
}

// The shell:: prefix is needed: without it the name would mean this adapter, not the function it
// wraps. The same goes for shell_prefs_set and tray_set_attention.
CommandOutcome shell_prefs_get(CommandCall& call) { return shell::shell_prefs_get(*call.prefs); }

// Takes the patch that was decoded while the argument was checked, not the raw JSON under "patch".
CommandOutcome shell_prefs_set(CommandCall& call) { return shell::shell_prefs_set(call.app, *call.prefs, call.patch); }

CommandOutcome diagnostics_status(CommandCall&) { return diagnostics::diagnostics_status(diagnostics::global_store()); }

CommandOutcome diagnostics_export(CommandCall& call) {
  diagnostics::ExportArguments arguments{call.boolean("reveal")};
  return diagnostics::diagnostics_export(diagnostics::global_store(), arguments);
}

CommandOutcome diagnostics_reveal(CommandCall&) { return diagnostics::diagnostics_reveal(diagnostics::global_store()); }

CommandOutcome diagnostics_webview_event(CommandCall& call) {
  // The event is passed on as the page sent it. Its declared type accepts any JSON, so nothing
  // about its shape has been established by this point.
  diagnostics::WebviewEventArguments arguments{call.value("event")};
  return diagnostics::diagnostics_webview_event(diagnostics::global_store(), arguments);
}

CommandOutcome diagnostics_frontend_ready(CommandCall& call) {
  diagnostics::FrontendReadyArguments arguments{call.text("appVersion"), call.text("runtimeVersion")};
  return diagnostics::diagnostics_frontend_ready(diagnostics::global_store(), arguments);
}

CommandOutcome tray_set_attention(CommandCall& call) {
  shell::tray_set_attention(call.app, call.u32("count"));
  return base::OrderedJson(nullptr);
}

CommandOutcome check_for_update(CommandCall& call) {
  auto started = updater::start_update_check(call.app, call.text("token"));
  if (!started) return base::fail(started.error());
  return base::OrderedJson(nullptr);
}

// Passes on the label of the calling window, which is filled in only because the row declares
// calling_window. update_apply_now needs it for the same reason.
CommandOutcome update_status(CommandCall& call) { return updater::update_status(call.app, call.window_label); }

CommandOutcome update_apply_now(CommandCall& call) {
  auto applied = updater::update_apply_now(call.app, call.window_label);
  if (!applied) return base::fail(applied.error());
  return base::OrderedJson(nullptr);
}

// --- what each command declares, in order ---

// A command that declares nothing still gets the application handle, which is always
// there and can't fail to decode.
constexpr Declaration kApp[] = {app_handle()};
constexpr Declaration kZyt[] = {state(StateKey::zyt)};
// zyt_restart reads only the first of these. Declaring the second still matters: the call is
// refused when the paths state isn't managed.
constexpr Declaration kZytAndPaths[] = {state(StateKey::zyt), state(StateKey::paths)};
// Leaving the key out and sending null both reach zyt_pair_begin as no address; a number or a list
// is refused.
constexpr Declaration kApiUrl[] = {argument("apiUrl", Type::optional_text)};
constexpr Declaration kShortcut[] = {state(StateKey::shortcut)};
constexpr Declaration kAppId[] = {app_handle(), argument("appId", Type::text)};
constexpr Declaration kPid[] = {argument("pid", Type::u32)};
// The window comes first, so a call without one is refused before the pending state is looked up.
constexpr Declaration kLinks[] = {calling_window(), state(StateKey::pending)};
constexpr Declaration kPrefs[] = {state(StateKey::prefs)};
// The state is declared before the patch, so a call that lacks the state and also carries a bad
// patch is rejected for the state.
constexpr Declaration kPrefsPatch[] = {app_handle(), state(StateKey::prefs), argument("patch", Type::prefs_patch)};
constexpr Declaration kCount[] = {app_handle(), argument("count", Type::u32)};
constexpr Declaration kNote[] = {app_handle(), state(StateKey::prefs), argument("note", Type::note_request)};
// Both texts are required. A call that leaves out both is told about suggestedName, because
// decoding stops there and never gets to bytesB64.
constexpr Declaration kSaveFile[] = {app_handle(), calling_window(), state(StateKey::saved),
                                     argument("suggestedName", Type::text), argument("bytesB64", Type::text)};
constexpr Declaration kRevealSaved[] = {calling_window(), state(StateKey::saved), argument("path", Type::text)};
constexpr Declaration kInbox[] = {calling_window(), state(StateKey::inbox)};
constexpr Declaration kDismiss[] = {calling_window(), state(StateKey::inbox), argument("ids", Type::text_list)};
constexpr Declaration kReadText[] = {calling_window(), state(StateKey::inbox), argument("id", Type::text)};
constexpr Declaration kConnectOpen[] = {app_handle(), argument("url", Type::text), argument("title", Type::text),
                                        argument("steer", Type::optional_text)};
// The flag has no default: a missing or null value is refused, not read as false.
constexpr Declaration kReload[] = {app_handle(), argument("reload", Type::boolean)};
constexpr Declaration kMessage[] = {app_handle(), argument("message", Type::text)};
constexpr Declaration kToken[] = {app_handle(), argument("token", Type::text)};
constexpr Declaration kAppAndWindow[] = {app_handle(), calling_window()};
constexpr Declaration kReveal[] = {argument("reveal", Type::boolean)};
// Accepts any value but still requires the key. An explicit null passes, while a payload without
// "event" is refused.
constexpr Declaration kEvent[] = {argument("event", Type::any_value)};
constexpr Declaration kVersions[] = {argument("appVersion", Type::text), argument("runtimeVersion", Type::text)};

using Mode = CommandMode;

// Only bodies that copy a few fields under a state's lock: every other sync command waits
// on the runtime's HTTP API, a file, D-Bus, the tray or the journal.
constexpr bool kNeverBlocks = true;

// A row that leaves out the last field counts as one that may block; the blocking and async rows
// do so, and the assertion below holds only because the omitted flag is false. A new command needs
// its row here, declarations matching what its function reads, and an updated count below.
constexpr CommandSpec kCommands[] = {
    {"zyt_url", Mode::sync, kApp, zyt_url, kNeverBlocks},
    {"zyt_status", Mode::sync, kZyt, zyt_status},
    {"zyt_ensure", Mode::blocking, kApp, zyt_ensure},
    {"zyt_restart", Mode::sync, kZytAndPaths, zyt_restart},
    {"zyt_pair_begin", Mode::blocking, kApiUrl, zyt_pair_begin},
    {"zyt_local_token", Mode::sync, kApp, zyt_local_token},
    {"window_picker_open", Mode::sync, kApp, window_picker_open},
    {"window_picker_shortcut_status", Mode::sync, kShortcut, window_picker_shortcut_status, kNeverBlocks},
    {"window_picker_launch", Mode::blocking, kAppId, window_picker_launch},
    {"window_picker_inventory", Mode::blocking, kApp, window_picker_inventory},
    {"window_picker_allow_focus", Mode::sync, kPid, window_picker_allow_focus},
    {"links_take", Mode::sync, kLinks, links_take, kNeverBlocks},
    {"shell_prefs_get", Mode::sync, kPrefs, shell_prefs_get, kNeverBlocks},
    {"shell_prefs_set", Mode::sync, kPrefsPatch, shell_prefs_set},
    {"tray_set_attention", Mode::sync, kCount, tray_set_attention},
    {"desktop_notify", Mode::sync, kNote, desktop_notify},
    {"save_file", Mode::blocking, kSaveFile, save_file},
    {"reveal_saved", Mode::sync, kRevealSaved, reveal_saved},
    {"files_take", Mode::sync, kInbox, files_take, kNeverBlocks},
    {"files_dismiss", Mode::sync, kDismiss, files_dismiss, kNeverBlocks},
    {"files_read_text", Mode::blocking, kReadText, files_read_text},
    {"quorlets_connect_open", Mode::async, kConnectOpen, quorlets_connect_open},
    {"quorlets_connect_close", Mode::async, kApp, quorlets_connect_close},
    {"quorlets_engine_start", Mode::async, kReload, quorlets_engine_start},
    {"quorlets_engine_stop", Mode::async, kApp, quorlets_engine_stop},
    {"quorlets_engine_send", Mode::async, kMessage, quorlets_engine_send},
    {"check_for_update", Mode::sync, kToken, check_for_update},
    {"update_status", Mode::sync, kAppAndWindow, update_status, kNeverBlocks},
    {"update_apply_now", Mode::async, kAppAndWindow, update_apply_now},
    {"diagnostics_status", Mode::blocking, kApp, diagnostics_status},
    {"diagnostics_export", Mode::blocking, kReveal, diagnostics_export},
    {"diagnostics_reveal", Mode::blocking, kApp, diagnostics_reveal},
    {"diagnostics_webview_event", Mode::blocking, kEvent, diagnostics_webview_event},
    {"diagnostics_frontend_ready", Mode::blocking, kVersions, diagnostics_frontend_ready},
};

// Command names are 7 to 29 bytes long, which lets a name of another length go at once.
constexpr std::size_t kShortestName = 7;
// Both limits are met exactly: zyt_url has 7 bytes and window_picker_shortcut_status has 29. A
// shorter or longer new name means moving the limit too.
constexpr std::size_t kLongestName = 29;

// Evaluated by the compiler. Without it, a name outside the limits could sit in the table and
// still never be found, as find_command rejects it before looking.
constexpr bool names_within_bounds() {
  for (const auto& spec : kCommands) {
    if (spec.name.size() < kShortestName || spec.name.size() > kLongestName) return false;
  }
  return true;
}
// Pins the number of rows, so adding or dropping a command by accident stops the build.
static_assert(std::size(kCommands) == 34);
static_assert(names_within_bounds());

// Keeps the flag meaningful: it is a promise about commands run in sync mode, so a blocking or
// async row carrying it fails to compile.
constexpr bool only_sync_commands_never_block() {
  for (const auto& spec : kCommands) {
    if (spec.never_blocks && spec.mode != CommandMode::sync) return false;
  }
  return true;
}
static_assert(only_sync_commands_never_block());

}  // namespace

// The view covers a constant table with static storage, so it stays valid for the whole run and
// callers needn't copy it.
std::span<const CommandSpec> command_table() { return kCommands; }

// Scans from the top and returns a pointer into the static table, or null for an unknown name.
// Comparing lengths first spares most text comparisons: for zyt_ensure, 10 bytes, the row zyt_url
// drops out by length, zyt_status is compared and differs, and the third row matches. Of two rows
// with the same name, only the first would ever be found.
const CommandSpec* find_command(std::string_view name) {
  // A name such as "zyt", 3 bytes, or an empty one is turned away here without a scan.
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto& spec : kCommands) {
    if (spec.name.size() == name.size() && spec.name == name) return &spec;
  }
  return nullptr;
}

// An unknown name gives false, the cautious answer, so a caller can ask before knowing whether the
// command exists.
bool command_never_blocks(std::string_view name) {
  const CommandSpec* spec = find_command(name);
  return spec && spec->never_blocks;
}

}  // namespace shell
