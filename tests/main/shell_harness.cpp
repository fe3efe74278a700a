/*
 * Assembles a shell inside the test process on the headless desktop and reads back what it did
 * from the journal, the page messages and the caught error lines. The first tap or ShellApp opens
 * the journal that the whole process shares; a tap then keeps the count of records already there
 * and later returns what lies beyond it, so it has to be made before the action under test. The
 * ShellApp constructor resets the desktop, fills a builder with states, options and handlers, and
 * hands it to the running app, with a context rooted in the temporary home.
 */
#include "main/shell_harness.h"

#include <chrono>
#include <thread>

#include "config/deployment.h"
#include "diagnostics/journal_start.h"
#include "diagnostics/launch_files.h"
#include "diagnostics/writer.h"
#include "framework/state.h"
#include "main/handlers.h"
#include "main/start_harness.h"
#include "peers/runtime_stand_in.h"
#include "port/headless/control.h"
#include "save_out/state.h"
#include "updater/state.h"
#include "zyt/state.h"

namespace shell_testing {
namespace {

// The folder of the process's journal; never removed while the process runs.
const std::filesystem::path& journal_folder() {
  // A function-local static is initialised once even when threads race to it, so diagnostics is
  // started a single time however many taps and apps the process makes.
  static const std::filesystem::path folder = [] {
    // Held by a plain pointer that is not deleted: the destructor does not run at static teardown,
    // when other code may still be writing to the journal.
    static testing_support::TempDir* dir = new testing_support::TempDir();
    diagnostics::start_diagnostics({"/opt/orvantide/orvantide-desktop"},
                                   base::fixed_env({{"ORVANTIDE_DIAGNOSTICS_DIR", dir->path().string()}}));
    return dir->path();
  }();
  return folder;
}

std::vector<base::Json> all_records() {
  // No launch file and an unreadable one both give an empty list, so callers cannot tell either
  // from a journal without records.
  auto files = diagnostics::list_launch_files(journal_folder() / "launches");
  if (files.empty()) return {};
  auto content = diagnostics::read_launch_file(files[0].path);
  return content ? content->records : std::vector<base::Json>{};
}

}  // namespace

// With 12 records in the journal start_ becomes 12, and records() begins at index 12, the
// thirteenth.
JournalTap::JournalTap() { start_ = all_records().size(); }

std::vector<base::Json> JournalTap::records() const {
  auto all = all_records();
  // Covers more than "nothing new": after a failed read the list is empty and start_ may exceed
  // its size, which would put begin() + start_ past the end.
  if (start_ >= all.size()) return {};
  return std::vector<base::Json>(all.begin() + static_cast<std::ptrdiff_t>(start_), all.end());
}

std::vector<base::Json> JournalTap::of_kind(const std::string& kind) const {
  std::vector<base::Json> found;
  for (auto& record : records()) {
    if (record.value("kind", "") == kind) found.push_back(record);
  }
  return found;
}

std::vector<std::string> JournalTap::kinds(const std::vector<std::string>& wanted) const {
  std::vector<std::string> kinds;
  for (auto& record : records()) {
    std::string kind = record.value("kind", "");
    if (wanted.empty() || std::find(wanted.begin(), wanted.end(), kind) != wanted.end()) kinds.push_back(kind);
  }
  return kinds;
}

bool JournalTap::wait_for(const std::string& kind) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each round reads the launch file again from disk, so records written by other threads are seen
  // as soon as a read finds them.
  while (std::chrono::steady_clock::now() < deadline) {
    if (!of_kind(kind).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::function<void(std::string_view)> ErrorLines::sink() const {
  // The closure shares ownership of the buffer, so a shell thread may still print after the
  // ErrorLines object is gone. The view is copied into a string because its text may not outlive
  // the call.
  return [shared = shared_](std::string_view line) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->lines.emplace_back(line);
  };
}

std::vector<std::string> ErrorLines::lines() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->lines;
}

void reach_stand_in(shell::ShellOptions& options, std::uint16_t port, const std::filesystem::path& home) {
  options.runtime.port = port;
  options.runtime.environment = std::map<std::string, std::string>{{"HOME", home.string()}};
  options.runtime.listener_owners = nullptr;  // the stand-in is the test's own process
  testing_support::write_text(home / ".rarevi" / "zyt-token.json", R"({"token":"tok-shell"})");
}

ShellApp::ShellApp(ShellSetup setup, const PrepareShell& prepare) {
  journal_folder();
  port::headless::Script script;
  // Runs while running_ is still empty: prepare may use the folders and `errors`, but not app(),
  // window() or invoke().
  if (prepare) prepare(*this, script);
  port::headless::reset(std::move(script));
  framework::Builder builder = framework::make_builder();
  framework::register_state(builder, std::make_shared<zyt::Zyt>());
  framework::register_state(builder, std::make_shared<save_out::Saved>());
  framework::register_state(builder, std::make_shared<updater::Updates>());
  auto options = std::make_shared<shell::ShellOptions>(start_testing::quiet_options());
  options->runtime.print_error = errors.sink();
  // Comes after print_error is set, so a test can replace the sink, in which case `errors` stays
  // empty.
  if (setup.options) setup.options(*options);
  framework::register_state(builder, options);
  if (setup.before_build) setup.before_build(builder);
  framework::set_command_handler(builder, shell::dispatch_command);
  if (setup.run_setup) {
    auto store = diagnostics::global_store();
    framework::set_setup_hook(builder, [store](framework::App& app) { return shell::setup_app(app, store); });
  }
  framework::add_window_event_handler(builder, shell::on_window_event);

  framework::BuildContext context;
  context.info = {"Orvantide", std::string(config::kVersionText), std::string(config::kAppIdentifier)};
  if (setup.main_window) context.windows.push_back(framework_testing::window_named("main"));
  for (auto& window : setup.windows) context.windows.push_back(window);
  // Two by two pixels at four bytes each make the 16 bytes; the buffer has to match the stated
  // size.
  context.default_window_icon = port::Image{std::vector<std::uint8_t>(16, 0xFF), 2, 2};
  // The dashboard's own pages: their origin is what the access gate admits.
  context.asset_handler = [](framework::SchemeContext&, port::SchemeRequest, port::SchemeResponder respond) {
    respond(port::SchemeResponse{404, {{"content-type", "text/plain"}}, ""});
  };
  context.arguments = setup.arguments;
  if (setup.gate) context.gate = setup.gate;
  std::filesystem::create_directories(temporary());
  context.env = base::fixed_env({{"HOME", home.path().string()},
                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                 {"XDG_DATA_HOME", (home / "data").string()},
                                 {"XDG_CACHE_HOME", (home / "cache").string()},
                                 {"TMPDIR", temporary().string()}});
  // Takes builder and context by move, so everything must be registered by now. running_ is the
  // last member and is therefore destroyed first, while the home folder and the error buffer still
  // exist.
  running_.emplace(std::move(builder), std::move(context), shell::on_run_event);
}

base::Json ShellApp::invoke(const std::string& label, const std::string& key, base::Json payload) {
  return running_->invoke(label, key, std::move(payload));
}

std::vector<base::Json> ShellApp::events(const std::string& label) const {
  std::vector<base::Json> events;
  auto record = port::headless::window(window(label));
  if (!record) return events;
  // Messages that are not JSON or carry no "event" key are skipped, which lets events_named index
  // that key without checking.
  for (const auto& text : record->page_messages) {
    auto parsed = base::parse_json(text);
    if (parsed && parsed->contains("event")) events.push_back(*parsed);
  }
  return events;
}

std::vector<base::Json> ShellApp::events_named(const std::string& label, const std::string& name) const {
  std::vector<base::Json> found;
  for (auto& event : events(label)) {
    if (event["event"] == name) found.push_back(event);
  }
  return found;
}

std::filesystem::path ShellApp::roaming() const { return home / "config" / std::string(config::kAppIdentifier); }

std::filesystem::path ShellApp::local() const { return home / "data" / std::string(config::kAppIdentifier); }

std::filesystem::path ShellApp::temporary() const { return home / "tmp"; }

}  // namespace shell_testing
