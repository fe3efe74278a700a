// The single-instance channel and plugin: a second launch hands its arguments to the
// running instance and ends; the channel's folder must be the user's own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>

#include "framework/harness.h"
#include "framework/single_instance.h"
#include "port/event_loop.h"
#include "port/instance_channel.h"
#include "support/temp_dir.h"

namespace {

using framework_testing::RunningApp;
using framework_testing::context_with;
using framework_testing::window_named;

// Collects what the channel delivers. The mutex is there because the callback need not run on the
// test's thread; size() takes it itself, so calling size() while holding it would deadlock.
struct Inbox {
  std::mutex mutex;
  std::vector<port::InstanceMessage> messages;
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages.size();
  }
};

// The same temporary folder gives the same place on each call, which lets a test work out the
// socket path that a plugin started with this environment uses.
port::InstanceChannelPlace place_in(const testing_support::TempDir& dir) {
  auto place = port::instance_channel_place("com.example.test.desktop", base::fixed_env({{"XDG_RUNTIME_DIR", dir.path().string()}}));
  EXPECT_TRUE(place.ok());
  return *place;
}

TEST(InstanceChannelTest, TheChannelLivesInAPrivateFolderOfTheUser) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string folder;
  };
  std::string uid = std::to_string(::geteuid());
  // An absolute XDG_RUNTIME_DIR is used as it is. An empty or relative one counts as unset, and
  // the folder then goes under TMPDIR or, failing that, /tmp, with the user id added to its name
  // because such folders are shared between users.
  for (const auto& c : std::vector<Case>{
           {{{"XDG_RUNTIME_DIR", "/run/user/7"}}, "/run/user/7/com.example.test.desktop"},
           {{{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/var/tmp"}}, "/var/tmp/com.example.test.desktop-" + uid},
           {{{"XDG_RUNTIME_DIR", "relative/dir"}}, "/tmp/com.example.test.desktop-" + uid},
       }) {
    auto place = port::instance_channel_place("com.example.test.desktop", base::fixed_env(c.env));
    ASSERT_TRUE(place.ok());
    EXPECT_EQ(place->folder, c.folder);
    EXPECT_EQ(place->socket, std::filesystem::path(c.folder) / "instance.sock");
  }
  // The identifier becomes one folder name, so an empty one, one with a slash and one starting
  // with a dot are refused.
  for (const char* bad : {"", "../escape", "a/b", ".hidden"}) {
    EXPECT_FALSE(port::instance_channel_place(bad, base::fixed_env({})).ok()) << bad;
  }
  // A Unix socket address holds 108 bytes on Linux. The path here would take 139: a slash, 120
  // letters and the 18 characters of /app/instance.sock. The place is refused up front instead of
  // failing later at bind.
  std::string long_dir(120, 'x');
  EXPECT_FALSE(port::instance_channel_place("app", base::fixed_env({{"XDG_RUNTIME_DIR", "/" + long_dir}})).ok());
}

TEST(InstanceChannelTest, ASecondLaunchHandsItsArgumentsOverIntact) {
  testing_support::TempDir dir;
  auto place = place_in(dir);
  Inbox inbox;
  auto on_message = [&](port::InstanceMessage message) {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    inbox.messages.push_back(std::move(message));
  };
  auto first = port::claim_instance(place, {{"/bin/app"}, "/home"}, on_message);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->primary);
  struct stat info {};
  ASSERT_EQ(::stat(place.folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A space, bytes that are not UTF-8 and an empty last argument are the values that would be lost
  // or changed if the arguments were joined into one text or treated as Unicode.
  port::InstanceMessage second{{"/bin/app", "orvantide://join/abc", "with space", std::string("\xff\xfe", 2), ""},
                               "/work/here"};
  // The second launch's own callback must stay silent, since the message belongs to the instance
  // already running.
  auto handed = port::claim_instance(place, second, [](port::InstanceMessage) { ADD_FAILURE(); });
  ASSERT_TRUE(handed.ok()) << handed.error();
  EXPECT_FALSE(handed->primary);
  // There is no wait before this check: the message has to be in the running instance's hands by
  // the time the second claim returns, because the second process ends right after it.
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox.messages[0].arguments, second.arguments);
  EXPECT_EQ(inbox.messages[0].working_folder, "/work/here");

  // Once the running instance lets go, the next launch becomes the running instance.
  first->listener.reset();
  EXPECT_FALSE(std::filesystem::exists(place.socket));
  auto third = port::claim_instance(place, {{"/bin/app"}, ""}, on_message);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->primary);
}

TEST(InstanceChannelTest, AStaleSocketIsReplacedAndAForeignFolderRefused) {
  testing_support::TempDir dir;
  auto place = place_in(dir);
  // A crashed instance leaves its socket behind, with nobody listening.
  ASSERT_EQ(::mkdir(place.folder.c_str(), 0700), 0);
  // Binding creates the socket file and closing the descriptor does not remove it. As listen was
  // never called, a connection to it is refused, just as after a crash. The folder was made with
  // mode 0700 so that only the socket is in question here.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, place.socket.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  auto claim = port::claim_instance(place, {{"/bin/app"}, ""}, [](port::InstanceMessage) {});
  ASSERT_TRUE(claim.ok()) << claim.error();
  EXPECT_TRUE(claim->primary);
  claim->listener.reset();

  testing_support::TempDir open_dir;
  auto open_place = place_in(open_dir);
  // The umask can take bits away from the mode given to mkdir; with 077 the folder would come out
  // as 0700 and be accepted. The chmod that follows sets 0755 whatever the umask is.
  ASSERT_EQ(::mkdir(open_place.folder.c_str(), 0755), 0);
  ::chmod(open_place.folder.c_str(), 0755);
  auto refused = port::claim_instance(open_place, {{"/bin/app"}, ""}, [](port::InstanceMessage) {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "instance channel folder is not private to this user");
}

TEST(SingleInstancePluginTest, TheRunningInstanceGetsTheSecondLaunchOnItsUiThread) {
  port::headless::reset();
  testing_support::TempDir dir;
  // Guards the two values below, which the callback writes while the test thread polls. All three
  // are declared before the application, so they outlive the callback that refers to them.
  std::mutex mutex;
  std::vector<std::string> received;
  bool on_ui = false;
  framework::Builder first = framework::make_builder();
  framework::add_plugin(first, framework::single_instance_plugin(
                                   [&](framework::App&, std::vector<std::string> arguments, std::string folder) {
                                     std::lock_guard<std::mutex> lock(mutex);
                                     on_ui = port::on_ui_thread();
                                     received = arguments;
                                     // The folder goes in as the last element, so one comparison
                                     // at the end covers both the arguments and the working
                                     // folder.
                                     received.push_back(folder);
                                   }));
  auto context = context_with({window_named("main")});
  context.env = base::fixed_env({{"XDG_RUNTIME_DIR", dir.path().string()}});
  context.arguments = {"/opt/app", "first"};
  RunningApp running(std::move(first), context);

  framework::Builder second = framework::make_builder();
  bool later_plugin_ran = false;
  framework::add_plugin(second, framework::single_instance_plugin([](framework::App&, auto, auto) {}));
  framework::Plugin later;
  later.name = "later";
  // Added after the single-instance plugin, this setup would run if the build went on past the
  // hand-over.
  later.setup = [&](framework::App&) -> base::Result<void> {
    later_plugin_ran = true;
    return base::ok();
  };
  framework::add_plugin(second, later);
  context.arguments = {"/opt/app", "orvantide://join/x"};
  // With the environment unchanged, the second build finds the channel held by the first, hands
  // over its arguments and gives back an exit code of 0 in place of an application.
  framework::Built built = framework::build(std::move(second), context);
  EXPECT_FALSE(built.app);
  EXPECT_EQ(built.ended_with, 0);
  EXPECT_FALSE(later_plugin_ran);
  // The hand-over reaches the callback through the UI thread, so it may come after the build has
  // returned. The lock is taken anew for each look, which lets the callback in between.
  ASSERT_TRUE(port::headless::wait_for([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !received.empty();
  }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(received, (std::vector<std::string>{"/opt/app", "orvantide://join/x", "/home/user"}));
  EXPECT_TRUE(on_ui);
}

TEST(SingleInstancePluginTest, TheRunningInstanceLetsGoOfItsChannelWhenItEnds) {
  port::headless::reset();
  testing_support::TempDir dir;
  auto held = std::make_shared<int>(0);  // stands for what the second-launch callback holds
  std::weak_ptr<int> watched = held;
  framework::Builder builder = framework::make_builder();
  framework::add_plugin(builder, framework::single_instance_plugin(
                                     [held](framework::App&, std::vector<std::string>, std::string) {}));
  // Drops the test's own reference, so from here on only copies of the callback keep the value
  // alive and the weak pointer tells when the last one is gone.
  held.reset();
  auto context = context_with({window_named("main")});
  context.env = base::fixed_env({{"XDG_RUNTIME_DIR", dir.path().string()}});
  context.arguments = {"/opt/app"};
  auto place = place_in(dir);
  {
    // The inner block ends the application before the checks that follow it.
    RunningApp running(std::move(builder), context);
    EXPECT_TRUE(std::filesystem::exists(place.socket));
  }
  // Nothing of the plugin outlives the application: no socket, no callback.
  EXPECT_FALSE(std::filesystem::exists(place.socket));
  EXPECT_TRUE(watched.expired()) << "the channel and its callback keep each other alive";
}

}  // namespace
