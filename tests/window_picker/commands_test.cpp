// The inventory and launch commands: the app id's form, the pause between two launches
// of one app (on a clock the test moves), a launch state left unusable, and launches that
// overlap.
#include <future>

#include "picker_fixture.h"
#include "window_picker_helper/picker_commands.h"

namespace picker_testing {
namespace {

using window_picker::PickerContext;
using window_picker::RecentLaunches;

TEST(AppIdTest, OnlyAppAndSixtyFourLowerCaseHexDigitsIsAnAppId) {
  const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  struct Case {
    std::string text;
    bool is_app_id;
  };
  for (const auto& c : std::vector<Case>{
           {"app_" + digits, true},
           {"app_" + std::string(64, 'f'), true},
           {"app_" + digits.substr(0, 63) + "F", false},
           {"app_" + digits.substr(0, 63), false},
           {"app_" + digits + "0", false},
           {"APP_" + digits, false},
           {"app-" + digits, false},
           {"app_" + digits.substr(0, 63) + "g", false},
           {"", false},
       }) {
    EXPECT_EQ(window_picker::is_app_id(c.text), c.is_app_id) << c.text;
  }
}

// Launches whose exchange fails at once (no resource folder), on a clock the test moves.
struct Debounce {
  base::ManualClock time;
  RecentLaunches launches;
  PickerContext context{base::fail(std::string("no resource folder")), {}, {}};

  Debounce() { context.picker.clock = time.clock(); }
  std::string launch(const std::string& app_id) {
    auto outcome = window_picker::window_picker_launch(context, app_id, launches);
    return outcome ? base::to_compact(*outcome) : outcome.error();
  }
};

TEST(LaunchTest, ABadAppIdIsRefusedBeforeAnythingIsTouched) {
  Debounce debounce;
  EXPECT_EQ(debounce.launch("app_" + std::string(64, 'A')), "Select an installed app from the picker");
  EXPECT_TRUE(debounce.launches.lock()->empty());
  debounce.launches.poison();
  EXPECT_EQ(debounce.launch("app_1"), "Select an installed app from the picker");
}

TEST(LaunchTest, OneAppIsLaunchedAtMostOnceInThreeSecondsFromTheEndOfItsLastExchange) {
  Debounce debounce;
  const std::string too_soon = "A launch was just requested for this app. Wait a moment before trying again.";
  EXPECT_EQ(debounce.launch(kAppA), "no resource folder");  // a failed exchange counts
  EXPECT_EQ(debounce.launch(kAppB), "no resource folder");  // another app goes at once
  debounce.time.advance(std::chrono::milliseconds(2999));
  EXPECT_EQ(debounce.launch(kAppA), too_soon);
  debounce.time.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(debounce.launch(kAppA), "no resource folder");
  // B's stamp was 3 s old as well, and went with A's check.
  EXPECT_EQ(debounce.launches.lock()->count(kAppB), 0u);
  EXPECT_EQ(debounce.launch(kAppA), too_soon);
}

TEST(LaunchTest, AnUnusableLaunchStateRefusesLaunchesButNotInventories) {
  Debounce debounce;
  debounce.launches.poison();
  EXPECT_EQ(debounce.launch(kAppA), "App launch state is unavailable");
  EXPECT_EQ(debounce.launch(kAppA), "App launch state is unavailable");
  EXPECT_EQ(window_picker::window_picker_inventory(debounce.context).error(), "no resource folder");
}

using OverlapTest = PickerTest;

TEST_F(OverlapTest, ALaunchStillRunningRefusesItsAppButHoldsUpNoOther) {
  RecentLaunches launches;
  PickerContext slow{resources(), runtime_, picker_};
  slow.runtime.environment = env_;
  slow.picker.deadline = std::chrono::milliseconds(1500);
  behave({{"mode", "never_ready"}});
  auto first = std::async(std::launch::async, [&] { return window_picker::window_picker_launch(slow, kAppA, launches); });
  // Wait until A's exchange runs (its helper has started).
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(resources() / "resources/zyt-runtime/zyt/src/zyt/window_picker_helper.start.json") &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(window_picker::window_picker_launch(slow, kAppA, launches).error(),
            "A launch was just requested for this app. Wait a moment before trying again.");
  behave(base::Json::object());
  auto other = window_picker::window_picker_launch(slow, kAppB, launches);
  ASSERT_TRUE(other);
  EXPECT_EQ(base::to_compact(*other), R"({"ok":true})");
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);  // A still runs
  EXPECT_EQ(first.get().error(), "The app picker helper did not become ready in time. No launch was requested.");
  EXPECT_EQ(window_picker::window_picker_launch(slow, kAppA, launches).error(),
            "A launch was just requested for this app. Wait a moment before trying again.");
  // An inventory runs beside any launch.
  EXPECT_TRUE(window_picker::window_picker_inventory(slow));
}

}  // namespace
}  // namespace picker_testing
