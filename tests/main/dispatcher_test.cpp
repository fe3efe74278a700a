// The command dispatcher: exact names, the decoding of what each command declares with
// its texts, the commands it carries out itself, and one reply for every call.
#include <gtest/gtest.h>

#include <set>

#include "framework/state.h"
#include "main/command_table.h"
#include "main/links.h"
#include "main/prefs.h"
#include "main/shell_harness.h"
#include "main/command_call.h"
#include "main/window_picker_shortcut.h"
#include "peers/runtime_stand_in.h"
#include "port/headless/control.h"
#include "quorlets/service_windows.h"
#include "share_in/inbox.h"
#include "zyt/state.h"

namespace {

// A shell without its setup routine: the test registers the states it needs.
struct Dispatching {
  // The test shares these three states with the application, so it can fill or poison them
  // directly and then see what the commands answer.
  std::shared_ptr<shell::Pending> pending = std::make_shared<shell::Pending>();
  std::shared_ptr<shell::WindowPickerShortcut> shortcut = std::make_shared<shell::WindowPickerShortcut>();
  // Without a place to load from, the preferences start at their defaults, both true, as
  // PreferencesThroughTheBridge shows.
  std::shared_ptr<shell::ShellPrefsState> prefs = shell::load_shell_prefs(std::nullopt);
  // False leaves zyt::Paths unregistered, so that commands which need it answer "state not
  // managed".
  bool with_paths = true;
  // Optional because the setup must be filled in before the application is built. Being the last
  // member, it is destroyed first, while the fixture still holds its states.
  std::optional<shell_testing::ShellApp> shell;

  // Adds a second window, so that calls can come from one other than "main". The hook captures
  // this, so the fixture must not move while the hook can still run. No share inbox is registered;
  // the tests of files_dismiss depend on that.
  explicit Dispatching(bool paths = true) : with_paths(paths) {
    shell_testing::ShellSetup setup;
    setup.run_setup = false;
    setup.windows.push_back(framework_testing::window_named("quorlets-engine"));
    setup.before_build = [this](framework::Builder& builder) {
      framework::register_state(builder, pending);
      framework::register_state(builder, shortcut);
      framework::register_state(builder, prefs);
      if (with_paths) framework::register_state(builder, std::make_shared<zyt::Paths>());
    };
    shell.emplace(setup);
  }

  // Returns the whole reply, outcome and value together. A payload left out is an empty object, so
  // a command with required arguments reports the first one it lacks.
  base::Json call(const std::string& command, base::Json payload = base::Json::object(),
                  const std::string& window = "main") {
    return shell->invoke(window, command, std::move(payload));
  }
};


// Tests compare the entire reply with one of these two, so the right value under the wrong outcome
// fails too.
base::Json rejected(const std::string& text) { return {{"ok", false}, {"value", text}}; }
base::Json resolved(base::Json value) { return {{"ok", true}, {"value", std::move(value)}}; }

// Compares addresses, not just names: the lookup has to return the table's own entry, and a name
// listed twice would fail for its second entry. The set drops duplicates, so 34 counts distinct
// names and has to change whenever a command is added or removed.
TEST(FindCommandTest, MatchesTheThirtyFourNamesExactly) {
  std::set<std::string_view> names;
  for (const auto& spec : shell::command_table()) {
    EXPECT_EQ(shell::find_command(spec.name), &spec);
    names.insert(spec.name);
  }
  EXPECT_EQ(names.size(), 34u);
  // Near misses: other case, spaces at either end, a letter too few or too many, and the empty
  // name. None may be trimmed or completed to a match.
  for (std::string_view other :
       {"ZYT_URL", " zyt_url", "zyt_url ", "zyt_ur", "zyt_urls", "Zyt_url", "", "plugin:ovpage|put", "links_takE",
        "window_picker_shortcut_statu", "window_picker_shortcut_status_"}) {
    EXPECT_EQ(shell::find_command(other), nullptr) << other;
  }
}

// Only these run on the thread that delivers the call (the UI thread): each copies a few
// fields under a state's lock. A command that reads a file, probes the runtime, writes a
// record or touches the desktop must never be among them.
TEST(FindCommandTest, OnlyCommandsThatCopyAFewFieldsRunWhereTheCallIsDelivered) {
  // The whole set is compared, so marking one more command as non-blocking fails here until the
  // list below is changed on purpose.
  std::set<std::string_view> never_block;
  for (const auto& spec : shell::command_table()) {
    if (shell::command_never_blocks(spec.name)) never_block.insert(spec.name);
  }
  EXPECT_EQ(never_block, (std::set<std::string_view>{"zyt_url", "window_picker_shortcut_status", "links_take",
                                                     "shell_prefs_get", "files_take", "files_dismiss",
                                                     "update_status"}));
  // A name that isn't in the table doesn't count as non-blocking either.
  EXPECT_FALSE(shell::command_never_blocks("ZYT_URL"));
}

TEST(DispatcherTest, UnknownNamesAreLeftToTheFramework) {
  Dispatching dispatching;
  for (std::string name : {"ZYT_URL", " zyt_url", "zyt_ur", "open_everything"}) {
    // The name is quoted as it came: for " zyt_url" the text has two spaces after "Command".
    EXPECT_EQ(dispatching.call(name), rejected("Command " + name + " not found"));
  }
}

// "invalid args `<key>` for command `<command>`: <detail>".
std::string invalid(const std::string& command, const std::string& key, const std::string& detail) {
  return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

// Wraps one text in the other: for tray_set_attention and count it gives "invalid args `count` for
// command `tray_set_attention`: command tray_set_attention missing required key count".
std::string missing(const std::string& command, const std::string& key) {
  return invalid(command, key, "command " + command + " missing required key " + key);
}

// Each row is one call, and each ends in a rejection whose text tells how far the call got. Rows
// with bad arguments stop in the decoder. Rows with good ones reach the command, which then fails
// for a reason of its own, such as no home directory or no window service. So 4294967295, the
// largest u32, gets to "Invalid window runtime process", while 4294967296 is refused as a number.
TEST(DispatcherTest, DecodesWhatEachCommandDeclaresInOrder) {
  Dispatching dispatching;
  struct Case {
    std::string command;
    base::Json payload;
    std::string answer;  // the rejection text
  };
  const std::string focus = "window_picker_allow_focus";
  const std::string launch = "window_picker_launch";
  const std::string open = "quorlets_connect_open";
  const std::string pair = "zyt_pair_begin";
  const std::string prefs = "shell_prefs_set";
  // Some rules the rows fix: 5.0 is refused although it is whole, because the kind of JSON number
  // decides. Keys match exactly and unknown ones are ignored. An array as payload has no keys, so
  // the first argument counts as missing. files_dismiss gets a wrong type for ids but names the
  // unregistered inbox, because states are looked up first. A patch may also be an array read by
  // position, and three elements are too many for its two fields.
  for (const auto& c : std::vector<Case>{
           // unsigned 32-bit integers
           {focus, {{"pid", -1}}, invalid(focus, "pid", "invalid value: integer `-1`, expected u32")},
           {focus, {{"pid", 1.5}}, invalid(focus, "pid", "invalid type: floating point `1.5`, expected u32")},
           {focus, {{"pid", 5.0}}, invalid(focus, "pid", "invalid type: floating point `5.0`, expected u32")},
           {focus,
            {{"pid", 4294967296ULL}},
            invalid(focus, "pid", "invalid value: integer `4294967296`, expected u32")},
           {focus, {{"pid", "5"}}, invalid(focus, "pid", "invalid type: string \"5\", expected u32")},
           {focus, {{"pid", nullptr}}, invalid(focus, "pid", "invalid type: null, expected u32")},
           {focus, base::Json::object(), missing(focus, "pid")},
           {focus, {{"PID", 5}}, missing(focus, "pid")},
           {focus, {{"pid", 4294967295ULL}}, "Invalid window runtime process"},
           {focus, {{"pid", 0}, {"other", "ignored"}}, "Invalid window runtime process"},
           // texts, booleans, any value, the records; states before arguments
           {launch, {{"appId", true}}, invalid(launch, "appId", "invalid type: boolean `true`, expected a string")},
           {launch, {{"appid", "x"}}, missing(launch, "appId")},
           {launch, {{"appId", ""}}, "Select an installed app from the picker"},
           {"quorlets_engine_start",
            {{"reload", "yes"}},
            invalid("quorlets_engine_start", "reload", "invalid type: string \"yes\", expected a boolean")},
           {"quorlets_engine_start", {{"reload", false}}, quorlets::kWindowsUnavailable},
           {"files_dismiss", {{"ids", "a"}}, "state not managed for field `inbox` on command `files_dismiss`"},
           {"diagnostics_webview_event", base::Json::array({1}), missing("diagnostics_webview_event", "event")},
           {"diagnostics_export",
            {{"reveal", 1}},
            invalid("diagnostics_export", "reveal", "invalid type: integer `1`, expected a boolean")},
           {"diagnostics_frontend_ready",
            {{"appVersion", "1"}},
            missing("diagnostics_frontend_ready", "runtimeVersion")},
           {"desktop_notify",
            {{"note", "hi"}},
            invalid("desktop_notify", "note", "invalid type: string \"hi\", expected struct NoteRequest")},
           {"desktop_notify", {{"note", base::Json::object()}}, invalid("desktop_notify", "note", "missing field `tag`")},
           {"save_file", {{"bytesB64", ""}}, missing("save_file", "suggestedName")},
           {prefs, base::Json::object(), missing(prefs, "patch")},
           {prefs,
            {{"patch", {{"close_to_tray", "no"}}}},
            invalid(prefs, "patch", "invalid type: string \"no\", expected a boolean")},
           {prefs,
            {{"patch", {true, true, true}}},
            invalid(prefs, "patch", "invalid length 3, expected fewer elements in array")},
           {prefs, {{"patch", "x"}}, invalid(prefs, "patch", "invalid type: string \"x\", expected struct PrefsPatch")},
           {"tray_set_attention", base::Json::object(), missing("tray_set_attention", "count")},
           // optional texts: missing and null are none, another type is refused
           {open, {{"url", "u"}}, missing(open, "title")},
           {open, {{"url", "u"}, {"title", "t"}}, quorlets::kWindowsUnavailable},
           {open, {{"url", "u"}, {"title", "t"}, {"steer", nullptr}}, quorlets::kWindowsUnavailable},
           {open, {{"url", "u"}, {"title", "t"}, {"steer", "s"}}, quorlets::kWindowsUnavailable},
           {open,
            {{"url", "u"}, {"title", "t"}, {"steer", 5}},
            invalid(open, "steer", "invalid type: integer `5`, expected a string")},
           {pair, {{"apiUrl", 5}}, invalid(pair, "apiUrl", "invalid type: integer `5`, expected a string")},
           {pair, {{"apiUrl", base::Json::object()}}, invalid(pair, "apiUrl", "invalid type: map, expected a string")},
           // With no home folder the pairing stops at the token: the command was reached.
           {pair, base::Json::object(), "no home directory"},
           {pair, {{"apiUrl", nullptr}}, "no home directory"},
           {"zyt_local_token", base::Json::object(), "no home directory"},
       }) {
    EXPECT_EQ(dispatching.call(c.command, c.payload), rejected(c.answer)) << c.command << " " << c.payload;
  }
}

TEST(DispatcherTest, ListsOfTextsAreCheckedItemByItem) {
  Dispatching dispatching;
  auto inbox = std::make_shared<share_in::ShareInbox>();
  // With the inbox registered after the build, files_dismiss gets past the state lookup that stops
  // it in the test above, and its arguments are decoded at last.
  framework::register_state(dispatching.shell->app(), inbox);
  EXPECT_EQ(dispatching.call("files_dismiss", {{"ids", "a"}}),
            rejected(invalid("files_dismiss", "ids", "invalid type: string \"a\", expected a sequence")));
  // The first item is a proper text; the second alone makes the call fail, and the detail names
  // that item's type, not the list's.
  EXPECT_EQ(dispatching.call("files_dismiss", {{"ids", {"a", 1}}}),
            rejected(invalid("files_dismiss", "ids", "invalid type: integer `1`, expected a string")));
  // An empty list is valid and answers null: there is simply nothing to dismiss.
  EXPECT_EQ(dispatching.call("files_dismiss", {{"ids", base::Json::array()}}), resolved(nullptr));
}

TEST(DispatcherTest, ABytesPayloadHasNoArgumentValues) {
  Dispatching dispatching;
  auto main = dispatching.shell->window("main");
  // Sent as raw messages because the fixture's call passes a JSON payload, while these carry
  // "bytes" in its place.
  port::headless::send_ipc(main, R"({"id": 7, "cmd": "tray_set_attention", "bytes": "AAEC"})");
  port::headless::send_ipc(main, R"({"id": 8, "cmd": "zyt_url", "bytes": "AAEC"})");
  // Keyed by id since the replies may come in either order: zyt_url is answered where the call is
  // delivered, tray_set_attention is not.
  std::map<int, base::Json> replies;
  ASSERT_TRUE(port::headless::wait_for([&] {
    // The condition runs again on each poll and rebuilds the map from all replies so far. Counting
    // ids means that two replies to one call can't pass for both answers.
    replies.clear();
    auto record = port::headless::window(main);
    for (const auto& text : record->replies) {
      auto reply = base::Json::parse(text);
      replies[reply["id"].get<int>()] = reply;
    }
    return replies.size() == 2;
  }));
  EXPECT_EQ(replies[7]["ok"], false);
  EXPECT_EQ(replies[7]["value"], invalid("tray_set_attention", "count",
                                         "command tray_set_attention expected a value for key count but the IPC "
                                         "call used a bytes payload"));
  // A command that declares no argument doesn't look at the payload.
  EXPECT_EQ(replies[8]["ok"], true);
}

TEST(DispatcherTest, LinksAreTakenByTheMainWindowOnly) {
  Dispatching dispatching;
  shell::queue_links(*dispatching.pending, {"orvantide:a", "orvantide:b"});
  // Another window gets an empty list, not an error, and takes nothing away: the next call still
  // finds both links.
  EXPECT_EQ(dispatching.call("links_take", {}, "quorlets-engine"), resolved(base::Json::array()));
  EXPECT_EQ(dispatching.call("links_take"), resolved({"orvantide:a", "orvantide:b"}));
  // Taking empties the queue, so no link is handed out twice.
  EXPECT_EQ(dispatching.call("links_take"), resolved(base::Json::array()));

  shell::queue_links(*dispatching.pending, {"orvantide:c"});
  // Even with its lock poisoned the queue gives up its links. The runtime's slot in the next test
  // behaves differently.
  dispatching.pending->links.poison();
  EXPECT_EQ(dispatching.call("links_take"), resolved({"orvantide:c"}));
}

TEST(DispatcherTest, PoisonedStatesGiveTheirFixedAnswers) {
  Dispatching dispatching;
  auto zyt = framework::state<zyt::Zyt>(dispatching.shell->app());
  // The guard returned by lock() lives only to the end of this statement, so the dispatched call
  // below can take the lock itself.
  zyt->slot.lock()->emplace(zyt::make_runner(zyt::Ownership::DesktopOwned, 42, std::nullopt));
  std::string url = "http://127.0.0.1:" + std::to_string(shell::shell_options(dispatching.shell->app())->runtime.port);

  auto before = dispatching.call("zyt_status");
  // The runner in the slot supplies the origin, DesktopOwned being reported as "Spawned", but
  // doesn't make the runtime count as running.
  EXPECT_EQ(before, resolved({{"running", false}, {"origin", "Spawned"}, {"url", url}}));
  zyt->slot.poison();
  // The runner is still in the slot, but once that is poisoned its origin is reported as null; the
  // call itself succeeds.
  EXPECT_EQ(dispatching.call("zyt_status"), resolved({{"running", false}, {"origin", nullptr}, {"url", url}}));

  EXPECT_EQ(dispatching.call("window_picker_shortcut_status"),
            resolved({{"supported", true}, {"registered", false}, {"shortcut", "Ctrl+Alt+Space"}, {"error", ""}}));
  // Only the error text changes: the page still learns that the shortcut is supported and which
  // keys it has.
  dispatching.shortcut->status->poison();
  EXPECT_EQ(dispatching.call("window_picker_shortcut_status"),
            resolved({{"supported", true},
                      {"registered", false},
                      {"shortcut", "Ctrl+Alt+Space"},
                      {"error", "Window shortcut state is unavailable"}}));
}

TEST(DispatcherTest, TheShellsOwnRuntimeCommands) {
  {
    Dispatching dispatching;
    std::string url =
        "http://127.0.0.1:" + std::to_string(shell::shell_options(dispatching.shell->app())->runtime.port);
    EXPECT_EQ(dispatching.call("zyt_url"), resolved(url));
    // No runner was placed in the slot here, so the origin is null, unlike in the test before.
    EXPECT_EQ(dispatching.call("zyt_status"), resolved({{"running", false}, {"origin", nullptr}, {"url", url}}));
    // The runtime's own failure text, unchanged: here there is no home to read a token from.
    EXPECT_EQ(dispatching.call("zyt_restart"), rejected("no home directory"));
  }
  // One application at a time on the headless desktop.
  Dispatching without_paths(false);
  // The same command got as far as the home directory above; without the paths state it fails
  // earlier and names the state.
  EXPECT_EQ(without_paths.call("zyt_restart"),
            rejected("state not managed for field `paths` on command `zyt_restart`"));
  EXPECT_EQ(without_paths.call("zyt_ensure"), rejected("state not managed for field `paths` on command `zyt_ensure`"));
}

// Key order, a repeated key and a number too long for a double: what re-serialising
// would change.
constexpr const char* kRuntimeOwnText = R"({"z":1,"a":2,"a":3,"big":123456789012345678901234})";

TEST(DispatcherTest, TheRuntimeCommandsReachARuntimeThatAnswers) {
  // The routes are what a restart goes through: the health answer shows a runtime at work,
  // restart-status allows the restart, and the POST accepts it with 202.
  testing_peers::RuntimeStandIn runtime({{"GET /api/health", {{"status", 200}}},
                                         {"GET /api/self/restart-status", {{"body", R"({"safe_restart":true})"}}},
                                         {"POST /api/self/restart", {{"status", 202}}},
                                         {"POST /api/orvantide/pair/begin", {{"body", kRuntimeOwnText}}}});
  // Declared before the shell so that it is deleted after it. The options hook refers to this
  // folder and to the runtime by reference.
  testing_support::TempDir home;
  shell_testing::ShellSetup setup;
  setup.run_setup = false;
  setup.before_build = [](framework::Builder& builder) {
    framework::register_state(builder, std::make_shared<zyt::Paths>());
  };
  setup.options = [&](shell::ShellOptions& options) {
    shell_testing::reach_stand_in(options, runtime.port(), home.path());
  };
  shell_testing::ShellApp shell(setup);
  EXPECT_EQ(shell.invoke("main", "zyt_status"),
            resolved({{"running", true}, {"origin", nullptr}, {"url", runtime.base_url()}}));
  // "Adopted" because the runtime was already answering and the shell didn't start it; zyt_ensure
  // below says the same.
  EXPECT_EQ(shell.invoke("main", "zyt_restart"), resolved("Adopted"));
  EXPECT_EQ(shell.invoke("main", "zyt_local_token"), resolved("tok-shell"));
  EXPECT_EQ(shell.invoke("main", "zyt_ensure"), resolved("Adopted"));
  // The pairing answer reaches the page as the runtime wrote it.
  (void)shell.invoke("main", "zyt_pair_begin");
  // Works on the raw reply, because the parsed result of the call would already have merged the
  // repeated key and rounded the long number.
  auto replies = port::headless::window(shell.window("main"))->replies;
  ASSERT_FALSE(replies.empty());
  const std::string tail = std::string(",\"value\":") + kRuntimeOwnText + "}";
  // Compares the end of the reply with the expected tail. The min keeps the unsigned subtraction
  // from wrapping when the reply is shorter: a reply of 10 characters gives position 0 and is
  // compared whole.
  EXPECT_EQ(replies.back().substr(replies.back().size() - std::min(replies.back().size(), tail.size())), tail)
      << replies.back();
}

TEST(DispatcherTest, PreferencesThroughTheBridge) {
  Dispatching dispatching;
  EXPECT_EQ(dispatching.call("shell_prefs_get"), resolved({{"close_to_tray", true}, {"notifications", true}}));
  // The patch is given by position: null leaves close_to_tray as it was, and false turns
  // notifications off.
  EXPECT_EQ(dispatching.call("shell_prefs_set", {{"patch", {nullptr, false}}}),
            resolved({{"close_to_tray", true}, {"notifications", false}}));
  // Asked from the other window: the change is kept in the shared state, and reading it isn't
  // limited to the main window as taking links is.
  EXPECT_EQ(dispatching.call("shell_prefs_get", {}, "quorlets-engine"),
            resolved({{"close_to_tray", true}, {"notifications", false}}));
}

TEST(DispatcherTest, RepliesOfFixedRecordTypesKeepTheirDeclaredKeyOrder) {
  Dispatching dispatching;
  // Reads the newest reply of the main window, so it must be used right after the call it is meant
  // for.
  auto last_reply = [&] { return port::headless::window(dispatching.shell->window("main"))->replies.back(); };
  dispatching.call("zyt_status");
  // Searches the raw text, as order is what matters here. Sorted by name the keys would be origin,
  // running, url; in the next check error would come first. The preferences have the same order
  // either way.
  EXPECT_NE(last_reply().find(R"("value":{"running":false,"origin":null,"url":"http://127.0.0.1:0"})"),
            std::string::npos)
      << last_reply();
  dispatching.call("window_picker_shortcut_status");
  EXPECT_NE(
      last_reply().find(R"("value":{"supported":true,"registered":false,"shortcut":"Ctrl+Alt+Space","error":""})"),
      std::string::npos)
      << last_reply();
  dispatching.call("shell_prefs_get");
  EXPECT_NE(last_reply().find(R"("value":{"close_to_tray":true,"notifications":true})"), std::string::npos);
}

TEST(DispatcherTest, EveryCallIsAnsweredOnce) {
  Dispatching dispatching;
  auto main = dispatching.shell->window("main");
  std::vector<std::string> commands;
  // Taken from the table itself, so a newly added command is covered without a change here.
  for (const auto& spec : shell::command_table()) {
    // Calls that would wait for a runtime that isn't there are left out.
    if (spec.name == "zyt_ensure") continue;
    commands.emplace_back(spec.name);
  }
  // An unknown name has to be answered as well. With zyt_ensure left out, that makes 34 calls.
  commands.push_back("no_such_command");
  int id = 100;
  for (const auto& command : commands) {
    // All calls go out without waiting for answers, with ids from 100 to 133. The payload is
    // empty, so commands with required arguments reject it, which counts as an answer like any
    // other.
    port::headless::send_ipc(main,
                             base::Json{{"id", id++}, {"cmd", command}, {"payload", base::Json::object()}}.dump());
  }
  int expected = static_cast<int>(commands.size());
  // At least as many, not exactly: a surplus reply should show in the counts below instead of
  // letting this wait run out.
  ASSERT_TRUE(
      port::headless::wait_for([&] { return port::headless::window(main)->replies.size() >= commands.size(); }));
  // Lets outstanding work finish first, so that a late second reply is counted too.
  port::headless::wait_until_idle();
  std::map<int, int> answers;
  auto record = port::headless::window(main);
  for (const auto& text : record->replies) ++answers[base::Json::parse(text)["id"].get<int>()];
  // Both checks are needed: 34 replies could also be 33 ids with one of them answered twice.
  EXPECT_EQ(static_cast<int>(answers.size()), expected);
  for (const auto& [reply_id, count] : answers) EXPECT_EQ(count, 1) << reply_id;
}

}  // namespace
