// A whole start of the shell on the headless desktop: calls from the main window's page go
// through the access gate that start-up put in place.
#include <gtest/gtest.h>

#include <fstream>

#include "access/policy.h"
#include "main/start_harness.h"
#include "support/temp_dir.h"

namespace {

struct Call {
  std::string key;
  std::optional<std::string> url;  // none: the page the main window shows
  bool top_frame = true;
};

// Sends each call from the main window and waits for its reply; the replies, one JSON
// text a line, in call order.
std::vector<std::string> call_from_main_window(const std::vector<Call>& calls) {
  auto main = port::headless::window_titled("Orvantide");
  if (!main) return {};
  std::vector<std::string> answers;
  for (size_t i = 0; i < calls.size(); ++i) {
    const base::Json request = {{"id", 7000 + i}, {"cmd", calls[i].key}, {"payload", base::Json::object()}};
    port::headless::send_ipc(main->id, request.dump(), calls[i].url, calls[i].top_frame);
    std::string answer;
    port::headless::wait_for([&] {
      const auto record = port::headless::window(main->id);
      if (!record) return false;
      for (const std::string& text : record->replies) {
        const base::Json reply = base::Json::parse(text);
        if (reply["id"] == 7000 + i) {
          answer = base::Json{{"ok", reply["ok"]}, {"value", reply["value"]}}.dump();
          return true;
        }
      }
      return false;
    }, std::chrono::milliseconds(30000));  // generous: a loaded machine runs many starts at once
    answers.push_back(answer);
  }
  return answers;
}

TEST(WholeStart, CallsFromPagesPassTheAccessGate) {
  testing_support::TempDir dir;
  const auto journal = dir.path() / "journal";
  // A runtime folder of its own, so the single-instance channel is not another run's.
  const auto run = dir.path() / "run";
  std::filesystem::create_directories(run);
  const auto seen_file = dir.path() / "seen.txt";
  const std::string web_page = "https://" + std::string(access_control::kDefaultWebHost) + "/";
  const std::vector<Call> calls = {
      {"plugin:clipboard-manager|read_text"},
      {"plugin:shell|open"},
      {"plugin:window|set_title"},
      {"plugin:secure|keychain_get", web_page},
      {"links_take", web_page},
      {"links_take", std::nullopt, /*top_frame=*/false},
  };
  port::headless::Script script;
  script.clipboard = "copied text";
  const auto end = start_testing::run_child([&] {
    start_testing::close_main_window_when_ready([&] {
      std::ofstream out(seen_file);
      for (const std::string& answer : call_from_main_window(calls)) out << answer << "\n";
    });
    return shell::run_shell(start_testing::test_launch({"/opt/orvantide/orvantide-desktop"},
                                                       {{"XDG_RUNTIME_DIR", run.string()}}, journal));
  }, script);
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);

  std::ifstream in(seen_file);
  std::vector<base::Json> answers;
  for (std::string line; std::getline(in, line);) answers.push_back(base::Json::parse(line));
  ASSERT_EQ(answers.size(), calls.size());
  // Granted to the main window's own page: the clipboard plugin answers.
  EXPECT_EQ(answers[0]["ok"], true);
  EXPECT_EQ(answers[0]["value"], "copied text");
  for (size_t i = 1; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(answers[i]["ok"], false) << calls[i].key;
    EXPECT_EQ(answers[i]["value"], "Command " + calls[i].key + " not allowed by ACL");
  }
  // A framed page never reaches the gate: the bridge takes calls from the top frame only.
  EXPECT_EQ(answers.back()["ok"], false);
}

}  // namespace
