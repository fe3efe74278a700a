// The desktop port's toasts and credentials against real services in a private session
// bus: a notification server (a scripted stand-in of the freedesktop interface) and an
// unlocked keyring. The runner starts both; a service it could not start makes its tests
// skip with the reason the runner gives.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/env.h"
#include "diagnostics/export_now.h"
#include "diagnostics/journal_start.h"
#include "diagnostics/writer.h"
#include "diagnostics/zip_read_back.h"
#include "port/credentials.h"
#include "port/toast.h"
#include "secure/keychain.h"
#include "secure/value_codec.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Why the runner could not start a service; none when it runs.
std::optional<std::string> service_missing(const char* variable) {
  const char* reason = std::getenv(variable);
  // A variable that is set but empty counts as unset, so the test goes on to look for the session
  // bus.
  if (reason && *reason) return std::string(reason);
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return std::string("no session bus");
  return std::nullopt;
}

// The default main context turned on a thread of its own, as the UI thread does in the
// program: the server's signals are dispatched there.
class MainContextThread {
 public:
  MainContextThread() : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_); }) {}
  // Waits until the loop runs before it quits it. A quit that came first would be undone when the
  // thread enters g_main_loop_run, and join would then wait forever.
  ~MainContextThread() {
    while (!g_main_loop_is_running(loop_)) std::this_thread::yield();
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }

 private:
  // Declared before the thread, since members are initialised in this order and the thread uses
  // the loop as soon as it starts.
  GMainLoop* loop_;
  std::thread thread_;
};

// Calls a method of the stand-in notification server.
GVariant* call_server(const char* interface, const char* method, GVariant* parameters) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    // A failure is recorded against the running test here, so callers only have to check for null
    // before they use the reply.
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return nullptr;
  }
  // Waits at most 10 seconds. The call takes over parameters that are still floating, and the
  // caller owns the reply and has to release it.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", interface,
                                  method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  return reply;
}

// The Notify calls the server received: (replaces id, summary, body, actions, hints).
struct NotifyCall {
  // 0 asks for a new notification; another value is the id of the shown one to replace.
  guint32 replaces = 0;
  std::string summary;
  std::string body;
  // Keys and labels alternate in one flat list, so each action takes two entries.
  std::vector<std::string> actions;
  bool silent = false;
  std::string desktop_entry;
};

std::vector<NotifyCall> notify_calls() {
  std::vector<NotifyCall> calls;
  // Reading doesn't empty the server's record: the toast test finds one call first and two after
  // its second toast.
  GVariant* reply = call_server("org.freedesktop.DBus.Mock", "GetCalls", nullptr);
  if (!reply) return calls;
  GVariant* list = g_variant_get_child_value(reply, 0);
  for (gsize i = 0; i < g_variant_n_children(list); ++i) {
    GVariant* entry = g_variant_get_child_value(list, i);
    const gchar* method = nullptr;
    GVariant* args = nullptr;
    guint64 when = 0;
    // The method name is borrowed from the entry, so the entry is released only after the last use
    // of it. The argument array is a reference of its own and is released separately.
    g_variant_get(entry, "(t&s@av)", &when, &method, &args);
    if (g_strcmp0(method, "Notify") == 0) {
      // Each argument is boxed in a variant, so it is unwrapped first; the caller releases the
      // value returned. Notify's order is application name, replaced id, icon, summary, body,
      // actions, hints, timeout, which gives the positions 1, 3, 4, 5 and 6 used below.
      auto arg = [&](gsize n) {
        GVariant* boxed = g_variant_get_child_value(args, n);
        GVariant* value = g_variant_get_variant(boxed);
        g_variant_unref(boxed);
        return value;
      };
      NotifyCall call;
      GVariant* v = arg(1);
      call.replaces = g_variant_get_uint32(v);
      g_variant_unref(v);
      v = arg(3);
      call.summary = g_variant_get_string(v, nullptr);
      g_variant_unref(v);
      v = arg(4);
      call.body = g_variant_get_string(v, nullptr);
      g_variant_unref(v);
      v = arg(5);
      for (gsize a = 0; a < g_variant_n_children(v); ++a) {
        GVariant* action = g_variant_get_child_value(v, a);
        call.actions.emplace_back(g_variant_get_string(action, nullptr));
        g_variant_unref(action);
      }
      g_variant_unref(v);
      v = arg(6);
      gboolean silent = FALSE;
      // A hint that is missing or of another type makes the lookup fail, and the call then counts
      // as not silent.
      call.silent = g_variant_lookup(v, "suppress-sound", "b", &silent) && silent;
      const gchar* entry_name = nullptr;
      // The name is borrowed from the hints, so it is copied into the call before they are
      // released.
      if (g_variant_lookup(v, "desktop-entry", "&s", &entry_name)) call.desktop_entry = entry_name;
      g_variant_unref(v);
      calls.push_back(std::move(call));
    }
    g_variant_unref(args);
    g_variant_unref(entry);
  }
  g_variant_unref(list);
  g_variant_unref(reply);
  return calls;
}

// The server tells the program that the user chose `action` on notification `id`.
void invoke_action(guint32 id, const char* action) {
  // Boxes one value per argument of the signal's signature "us". The tuple built below takes over
  // this floating array, so it isn't released here.
  GVariant* args = g_variant_new_parsed("[<%u>, <%s>]", id, action);
  GVariant* reply =
      call_server("org.freedesktop.DBus.Mock", "EmitSignal",
                  g_variant_new("(sss@av)", "org.freedesktop.Notifications", "ActionInvoked", "us", args));
  if (reply) g_variant_unref(reply);
}

// The activations a toast received.
struct Activations {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> arguments;

  // The callback keeps a pointer to this object, which therefore has to stay alive while an
  // activation can still arrive. It runs on the thread of the main context while the test waits on
  // its own, hence the mutex.
  port::ToastActivated sink() {
    return [this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex);
      arguments.push_back(text);
      arrived.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before the wait begins, so an activation that came earlier isn't
    // missed. After 20 seconds without enough of them the result is false.
    return arrived.wait_for(lock, 20s, [&] { return arguments.size() >= count; });
  }
};

TEST(DesktopToastTest, ShownWithButtonsAndActivatedBack) {
  if (auto missing = service_missing("ORVANTIDE_TEST_NO_NOTIFICATION_SERVER")) GTEST_SKIP() << *missing;
  // Has to run for the whole test: with nobody turning the default context, the server's signals
  // would not be dispatched and each wait would time out.
  MainContextThread context;
  EXPECT_FALSE(port::desktop_opens_toast_launch());

  port::Toast toast;
  toast.notifier_id = "org.orvantide.test.desktop";
  toast.tag = "ov-af63dc4c8601ec8c";
  toast.group = "orvantide";
  toast.title = "New message";
  toast.body = "From <b>Ann</b> & co";
  toast.buttons = {{"reply", "Reply"}, {"later", "Later"}};
  toast.launch_uri = "orvantide://chat?id=1";
  Activations activations;
  ASSERT_TRUE(port::show_toast(toast, activations.sink()));

  auto calls = notify_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].replaces, 0u);
  EXPECT_EQ(calls[0].summary, "New message");
  // The server reads markup in bodies: the page's text reaches it escaped.
  EXPECT_EQ(calls[0].body, "From &lt;b&gt;Ann&lt;/b&gt; &amp; co");
  // The action for a click on the notification itself comes first, under the key "default",
  // followed by the key and label of each button in order.
  EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", "Open", "reply", "Reply", "later", "Later"}));
  EXPECT_TRUE(calls[0].silent);
  EXPECT_EQ(calls[0].desktop_entry, "org.orvantide.test.desktop");

  // The server numbers its notifications from 1.
  invoke_action(1, "later");
  // Each activation is awaited before the next one is sent, which fixes the order compared below.
  ASSERT_TRUE(activations.wait_for(1));
  invoke_action(1, "default");
  ASSERT_TRUE(activations.wait_for(2));
  // A button passes on its own key, while the default action passes on the launch URI and not the
  // word "default".
  EXPECT_EQ(activations.arguments, (std::vector<std::string>{"later", "orvantide://chat?id=1"}));

  // A toast of the same tag and group replaces the one shown.
  Activations second;
  toast.launch_uri.reset();
  ASSERT_TRUE(port::show_toast(toast, second.sink()));
  calls = notify_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].replaces, 1u);
  // The replacement keeps the id 1, so an action on that id now has to reach the second toast's
  // callback.
  invoke_action(1, "default");
  ASSERT_TRUE(second.wait_for(1));
  // With no launch URI the default action still activates the toast, with an empty argument.
  EXPECT_EQ(second.arguments, std::vector<std::string>{""});
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(DesktopCredentialsTest, SetReadDeleteInTheKeyringWithoutTheSecretLeaking) {
  if (auto missing = service_missing("ORVANTIDE_TEST_NO_KEYRING")) GTEST_SKIP() << *missing;
  testing_support::TempDir folder;
  // The fixed environment puts the diagnostics folder inside the temporary one, so the journal
  // searched at the end is the one written during this test.
  diagnostics::start_diagnostics({"/opt/orvantide/orvantide-desktop"},
                                 base::fixed_env({{"ORVANTIDE_DIAGNOSTICS_DIR", (folder.path() / "diag").string()}}));
  auto store = diagnostics::global_store();
  ASSERT_TRUE(store);

  const std::string secret = "s3cret-\xE2\x82\xAC-" + std::to_string(::getpid()) + "-value";
  const std::string key = "orvantide.auth.token.v1";
  std::atomic<bool> ready{false};
  secure::Keychain keychain{"org.orvantide.test.desktop", &ready};

  // The results are checked only after the capture ends: an ASSERT that failed in between would
  // leave the test with standard error still captured.
  testing::internal::CaptureStderr();
  auto before = secure::keychain_get_task(keychain, key);
  auto stored = secure::keychain_set_task(keychain, key, secret);
  auto read = secure::keychain_get_task(keychain, key);
  auto replaced = secure::keychain_set_task(keychain, key, secret + "-2");
  auto reread = secure::keychain_get_task(keychain, key);
  port::CredentialEntry entry{"org.orvantide.test.desktop", key};
  // Reads the entry below the keychain layer to see the stored bytes. It has to come after the
  // replacement and before the delete.
  port::CredentialRead raw = port::read_credential(entry);
  auto removed = secure::keychain_delete_task(keychain, key);
  auto removed_again = secure::keychain_delete_task(keychain, key);
  auto after = secure::keychain_get_task(keychain, key);
  // A failure's record too: a value the store can't keep.
  auto too_long = secure::keychain_set_task(keychain, key, secret + std::string(2600, 'x'));
  std::string errors = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(before.ok()) << before.error();
  // An entry that isn't there is a successful read without a value, not an error.
  EXPECT_FALSE(*before);
  ASSERT_TRUE(stored.ok()) << stored.error();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, secret);
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(*reread, secret + "-2");
  EXPECT_FALSE(raw.error);
  EXPECT_EQ(raw.blob, secure::encode_stored_value(secret + "-2"));  // stored as UTF-16LE
  EXPECT_TRUE(removed.ok()) << removed.error();
  // Deleting an entry that is already gone succeeds as well, so a delete can be repeated.
  EXPECT_TRUE(removed_again.ok());
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(*after);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "too_long");

  // Nothing of the secret in the journal, standard error or an export bundle.
  auto exported = diagnostics::export_now(*store);
  ASSERT_TRUE(exported.ok()) << exported.error();
  auto entries = diagnostics_testing::read_zip(exported->path);
  ASSERT_FALSE(entries.empty());
  std::string journal;
  for (const auto& file : std::filesystem::recursive_directory_iterator(folder.path() / "diag")) {
    // A zip may hold its entries compressed, where a search of the raw bytes would prove nothing.
    // The bundle is left out here, and its unpacked entries are searched below.
    if (file.is_regular_file() && file.path().extension() != ".zip") journal += file_bytes(file.path());
  }
  // Finding both events shows that the journal was written and read; otherwise the searches below
  // would pass on an empty text.
  EXPECT_NE(journal.find("keychain.ready"), std::string::npos);
  EXPECT_NE(journal.find("keychain.failed"), std::string::npos);
  // The short beginning is searched too, so a secret that was cut off or had its non-ASCII
  // characters escaped is still found.
  for (const std::string& needle : {secret, std::string("s3cret")}) {
    EXPECT_EQ(errors.find(needle), std::string::npos);
    EXPECT_EQ(journal.find(needle), std::string::npos);
    for (const auto& zipped : entries) EXPECT_EQ(zipped.bytes.find(needle), std::string::npos) << zipped.name;
  }
}

}  // namespace
