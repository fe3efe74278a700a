// The exchange with the app-picker helper: the readers' reading of the streams (through
// pipes of the test's own), the judgment of answers, and whole exchanges with the
// stand-in helper under a deadline scaled to milliseconds.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "picker_fixture.h"
#include "port/headless/control.h"
#include "window_picker_helper/picker_answer.h"
#include "window_picker_helper/picker_output.h"

namespace picker_testing {
namespace {

using window_picker::PickerChannel;
using window_picker::PickerMessage;

// Runs a reader on a pipe whose writer sends `bytes` and closes; the messages it sent.
template <class Reader>
std::vector<PickerMessage> read_through_pipe(Reader reader, const std::string& bytes) {
  // Both ends are close-on-exec. A child process that inherited the write end would keep the pipe
  // open, and the reader would never see the end of the stream.
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The writer needs a thread of its own: a pipe holds far less than the 4 MiB some tests send, so
  // a write from this thread would block before the reader had started.
  std::thread writer([fd = ends[1], bytes] {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      // One write may take only part of the bytes, so the view is moved on by what was written and
      // the loop goes round again.
      ssize_t wrote = ::write(fd, rest.data(), rest.size());
      // A failed write ends the loop instead of the test, and the close below still runs.
      if (wrote <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    ::close(fd);
  });
  auto channel = std::make_shared<PickerChannel>();
  // The reader runs on this thread, so everything it sends is in the channel when it returns. No
  // reference to the read end is kept here, which lets the pipe go with the reader: a writer
  // blocked on bytes a reader refused to take then gets an error, and the join below returns.
  reader(std::make_shared<port::FileHandle>(ends[0]), channel);
  writer.join();
  // Draining stops at the first empty receive. That is enough because the sender has finished, and
  // it keeps the order of sending, which the tests compare.
  std::vector<PickerMessage> messages;
  while (auto message = channel->try_receive()) messages.push_back(std::move(*message));
  return messages;
}

// Turns a message into one short line. A failure wins over the result; a flag is spelled out; a
// text is given by its length only, so {"ok":true} becomes "Answer 11 bytes" and a mismatch on a 4
// MiB answer stays readable.
std::string describe(const PickerMessage& message) {
  // Indexed by the numeric value of the kind, so the names have to stand in the order of the
  // enumerators.
  static const char* kinds[] = {"Readiness", "Answer", "Diagnostics"};
  std::string text = kinds[static_cast<int>(message.kind)];
  if (message.failure) return text + " failed: " + *message.failure;
  if (auto* flag = std::get_if<bool>(&message.result)) return text + (*flag ? " true" : " false");
  return text + " " + std::to_string(std::get<std::string>(message.result).size()) + " bytes";
}

std::vector<std::string> described(const std::vector<PickerMessage>& messages) {
  std::vector<std::string> texts;
  for (const auto& message : messages) texts.push_back(describe(message));
  return texts;
}

// A readiness line of exactly `size` bytes, its LF included.
std::string readiness_of_size(std::size_t size) {
  // The fixed parts take 46 and 3 bytes, so a size of 1024 gets 975 letters of padding. A size
  // below 49 would wrap the unsigned subtraction round to a huge count.
  std::string head = R"({"ready":true,"foreground_ready":false,"pad":")";
  std::string tail = "\"}\n";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// A rejected readiness line is the last message: no answer follows it. The flag "ready" is judged
// first, so a line without it, or with 1 instead of true, is "not ready" even where the rest is in
// order. Only then does a missing or non-boolean "foreground_ready" make the line invalid.
TEST(PickerReadersTest, StandardOutputIsTheReadinessLineThenTheAnswer) {
  const std::string invalid = "Readiness failed: The app picker helper returned invalid readiness data";
  const std::string not_ready = "Readiness failed: The app picker helper did not become ready";
  struct Case {
    std::string bytes;
    std::vector<std::string> sent;
  };
  // The line may be 1024 bytes long with its LF; 1025 is invalid although the JSON is sound. CR
  // before the LF is accepted. An accepted line with nothing after it still yields an answer
  // message, of 0 bytes, and leaves the judgment of the empty text to the answer's parser.
  for (const auto& c : std::vector<Case>{
           {"{\"ready\":true,\"foreground_ready\":true}\n{\"ok\":true}", {"Readiness true", "Answer 11 bytes"}},
           {"{\"ready\":true,\"foreground_ready\":false}\r\n", {"Readiness false", "Answer 0 bytes"}},
           {readiness_of_size(1024), {"Readiness false", "Answer 0 bytes"}},
           {readiness_of_size(1025), {invalid}},
           {std::string(5000, ' ') + "\n", {invalid}},
           {"", {invalid}},
           {"{\"ready\":true,\"foreground_ready\":true}", {invalid}},  // no LF before the end
           {"not json\n", {invalid}},
           {"{\"ready\":true}\n", {invalid}},
           {"{\"ready\":true,\"foreground_ready\":\"yes\"}\n", {invalid}},
           {"{\"ready\":false,\"foreground_ready\":true}\n", {not_ready}},
           {"{\"ready\":1,\"foreground_ready\":true}\n", {not_ready}},
           {"[true]\n", {not_ready}},
           {"{\"foreground_ready\":true}\n", {not_ready}},
       }) {
    EXPECT_EQ(described(read_through_pipe(window_picker::read_picker_stdout, c.bytes)), c.sent)
        << c.bytes.substr(0, 80);
  }
}

// The limits are 4194304 bytes (4 MiB) for the answer and 65536 (64 KiB) for the diagnostics, each
// tried at the limit and one byte above it. The readiness line does not count towards the answer's
// limit.
TEST(PickerReadersTest, EachStreamHasItsCap) {
  std::string ready = "{\"ready\":true,\"foreground_ready\":false}\n";
  EXPECT_EQ(described(read_through_pipe(window_picker::read_picker_stdout, ready + std::string(4194304, 'a'))),
            (std::vector<std::string>{"Readiness false", "Answer 4194304 bytes"}));
  // The readiness was sent before the answer grew too long, so the failure arrives as a second
  // message and does not replace the first.
  EXPECT_EQ(described(read_through_pipe(window_picker::read_picker_stdout, ready + std::string(4194305, 'a'))),
            (std::vector<std::string>{"Readiness false",
                                      "Answer failed: The app picker helper returned too much data"}));
  EXPECT_EQ(described(read_through_pipe(window_picker::read_picker_stderr, std::string(65536, 'e'))),
            (std::vector<std::string>{"Diagnostics 65536 bytes"}));
  EXPECT_EQ(described(read_through_pipe(window_picker::read_picker_stderr, std::string(65537, 'e'))),
            (std::vector<std::string>{"Diagnostics failed: The app picker helper returned too much data"}));
}

TEST(PickerReadersTest, AChannelWithoutItsReceiverDropsWhatIsSent) {
  PickerChannel channel;
  EXPECT_TRUE(channel.send(PickerMessage{PickerMessage::Kind::Answer, std::string("x"), std::nullopt}));
  // Closing also discards what is queued: the "x" accepted above is not received below. A late
  // reader learns from the false result that nobody listens any more.
  channel.close_receiver();
  EXPECT_FALSE(channel.send(PickerMessage{PickerMessage::Kind::Diagnostics, std::string(), std::nullopt}));
  EXPECT_FALSE(channel.try_receive());
}

// Text that is not JSON fails before anything else, whatever the exit code (137 with an empty
// answer is "unreadable"). Next comes an "error" that is a string, which beats even exit code 0
// with "ok":true. Then a non-zero exit code gives the general text, and the shape is looked at
// last.
TEST(PickerAnswerTest, AnAnswerIsJudgedErrorTextFirstThenExitCodeThenShape) {
  const std::string long_error(1500, 'e');
  // Tells a limit in characters from one in bytes: 1500 letters are 3000 bytes, and the expected
  // cut at 1000 characters leaves 2000 bytes, with no letter split in half.
  std::string accented;
  for (int i = 0; i < 1500; ++i) accented += "\xC3\xA9";  // é, two bytes each
  struct Case {
    std::uint32_t exit_code;
    std::string answer;
    std::string outcome;  // the answer's compact text, or "fails: <text>"
  };
  // The shape asks for a boolean under "ok" or "supported"; one of them is enough, so "ok":"yes"
  // passes beside "supported":false while "ok":1 alone does not. Accepted answers keep the
  // helper's order of keys, "zeta" before "apps".
  for (const auto& c : std::vector<Case>{
           {0, R"({"ok":false})", R"({"ok":false})"},
           {0, R"({"supported":true,"zeta":1,"apps":[]})", R"({"supported":true,"zeta":1,"apps":[]})"},
           {0, R"({"ok":"yes","supported":false})", R"({"ok":"yes","supported":false})"},
           {0, "{}", "fails: The app picker helper returned an invalid response"},
           {0, "[1, 2]", "fails: The app picker helper returned an invalid response"},
           {0, R"({"ok":1})", "fails: The app picker helper returned an invalid response"},
           {0, "", "fails: The app picker helper returned an unreadable response"},
           {0, "{\"ok\":true", "fails: The app picker helper returned an unreadable response"},
           {0, R"({"ok":true,"error":"Nothing to launch"})", "fails: Nothing to launch"},
           {1, R"({"error":"Nothing to launch"})", "fails: Nothing to launch"},
           {0, R"({"error":")" + long_error + R"("})", "fails: " + long_error.substr(0, 1000)},
           {0, R"({"error":")" + accented + R"("})", "fails: " + accented.substr(0, 2000)},
           {1, R"({"error":5})", "fails: The app picker helper could not complete this request"},
           {1, R"({"ok":true})", "fails: The app picker helper could not complete this request"},
           {137, "", "fails: The app picker helper returned an unreadable response"},
       }) {
    auto judged = window_picker::parse_picker_answer(c.exit_code, c.answer);
    std::string outcome = judged ? base::to_compact(*judged) : "fails: " + judged.error();
    EXPECT_EQ(outcome, c.outcome) << c.exit_code << " " << c.answer.substr(0, 60);
  }
}

TEST(PickerAnswerTest, TheGrantRefusesNoProcessAndEveryProcess) {
  port::headless::reset();
  EXPECT_EQ(window_picker::allow_foreground_for(0).error(), "Invalid window runtime process");
  EXPECT_EQ(window_picker::allow_foreground_for(4294967295u).error(), "Invalid window runtime process");
  // Both ids were turned down before the platform was called, or the headless desktop would have
  // recorded an effect.
  EXPECT_TRUE(port::headless::effects().empty());
  EXPECT_TRUE(window_picker::allow_foreground_for(4242));
  port::headless::update_script([](port::headless::Script& script) {
    script.failures["allow_set_foreground"] = "Access is denied. (os error 5)";
  });
  EXPECT_EQ(window_picker::allow_foreground_for(4242).error(),
            "Windows did not allow window switching: Access is denied. (os error 5)");
  // The single entry is the grant that worked; the scripted failure adds none.
  EXPECT_EQ(port::headless::effects(), (std::vector<std::string>{"allow_set_foreground 4242"}));
}

using ExchangeTest = PickerTest;

// The prefix keeps a failure apart from an answer that happens to have the same text.
std::string outcome_of(const base::Result<base::OrderedJson>& result) {
  return result ? base::to_compact(*result) : "fails: " + result.error();
}

TEST_F(ExchangeTest, AnInventoryAndALaunchGoThroughTheHelper) {
  auto inventory = run(inventory_request(), false);
  EXPECT_EQ(outcome_of(inventory), R"({"supported":true,"apps":[]})");
  // Byte-exact, no newline, then the end of its input (the stand-in reads to the end).
  EXPECT_EQ(request_received(), R"({"action":"inventory"})");
  EXPECT_TRUE(events().empty());  // an inventory is never granted the foreground

  behave({{"mode", "one_write"}});
  // The fixture's grant callback looks for the request file to tell "before" from "after". Left in
  // place, the inventory's file would make the launch's grant look late.
  forget_request();
  EXPECT_EQ(outcome_of(run(launch_request(kAppA), true)), R"({"ok":true})");
  EXPECT_EQ(request_received(), R"({"action":"launch","app_id":")" + kAppA + "\"}");
  EXPECT_EQ(events(), (std::vector<std::string>{"grant before request"}));
}

// The grant depends on the helper's own "foreground_ready" and is a courtesy: without it, or when
// it is refused, the launch still goes ahead and succeeds.
TEST_F(ExchangeTest, OnlyALaunchWhoseHelperIsReadyForItIsGrantedTheForeground) {
  behave({{"readiness", "{\"ready\":true,\"foreground_ready\":false}\n"}});
  EXPECT_EQ(outcome_of(run(launch_request(kAppA), true)), R"({"ok":true})");
  EXPECT_TRUE(events().empty());

  // This replaces the fixture's recording callback, so the refusal's console line is the one event
  // to expect.
  picker_.grant_foreground = [](std::uint32_t) -> base::Result<void> { return base::fail("Access is denied."); };
  behave(base::Json::object());
  EXPECT_EQ(outcome_of(run(launch_request(kAppA), true)), R"({"ok":true})");
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "console [desktop] App launch foreground handoff was refused: Access is denied.\n"}));
  EXPECT_TRUE(request_received());
}

TEST_F(ExchangeTest, TheHelperRunsShippedCodeOnlyWithTheHelpersOwnSettings) {
  // A port set here has to come back in the runtime URL of the helper's environment below.
  runtime_.port = 18765;
  ASSERT_TRUE(run(inventory_request(), false));
  base::Json start = helper_start();
  auto root = resources() / "resources" / "zyt-runtime";
  EXPECT_EQ(start["argv"], base::Json({(root / "python" / "bin" / "python3").string(), "-B", "-m",
                                       "zyt.window_picker_helper"}));
  // Both sides are resolved because a process reports its working directory without symbolic
  // links, while the temporary folder's path may contain some.
  EXPECT_EQ(std::filesystem::weakly_canonical(start["cwd"].get<std::string>()),
            std::filesystem::weakly_canonical(root / "zyt"));
  // PYTHONHOME and PYTHONSTARTUP of the shell's environment are gone.
  EXPECT_EQ(start["env"], base::Json({{"PYTHONPATH", (root / "zyt" / "src").string()},
                                      {"ZYT_NO_SELF_UPDATE", "1"},
                                      {"ORVANTIDE_PICKER_HANDSHAKE", "1"},
                                      {"ORVANTIDE_PICKER_RUNTIME_URL", "http://127.0.0.1:18765"}}));
  // Reported from inside the helper, so it shows that -B took effect and the shipped folder gets
  // no bytecode files.
  EXPECT_TRUE(start["dont_write_bytecode"]);
}

TEST_F(ExchangeTest, NothingIsStartedForAMissingHelperOrAnOversizedRequest) {
  // The JSON around the padding takes 31 bytes, so 993 letters make exactly 1024. The assertion on
  // the dumped size guards this sum.
  base::OrderedJson big = inventory_request();
  // {"action":"inventory","pad":"..."} of 1024 bytes passes, 1025 does not.
  big["pad"] = std::string(1024 - 31, 'x');
  ASSERT_EQ(big.dump().size(), 1024u);
  EXPECT_TRUE(run(big, false));
  // The accepted request left a start record. It has to go, or the check further down could not
  // show that none of the refused requests started a process.
  std::filesystem::remove(resources() / "resources/zyt-runtime/zyt/src/zyt/window_picker_helper.start.json");
  big["pad"] = std::string(1025 - 31, 'x');
  EXPECT_EQ(outcome_of(run(big, false)), "fails: Invalid app picker request");

  base::OrderedJson unwritable = inventory_request();
  // The byte 0xFF occurs nowhere in valid UTF-8, so the request cannot be written as JSON. The
  // exchange has to return that as an error and not let an exception out.
  unwritable["pad"] = std::string(1, '\xff');
  EXPECT_TRUE(outcome_of(run(unwritable, false)).find("invalid UTF-8") != std::string::npos);

  // A folder under the script's name exists but is no file to run, so it counts as a missing
  // helper.
  std::filesystem::remove(helper_script());
  std::filesystem::create_directory(helper_script());
  EXPECT_EQ(outcome_of(run(inventory_request(), false)),
            "fails: Update the desktop app to include the app picker helper");
  EXPECT_FALSE(std::filesystem::exists(resources() / "resources/zyt-runtime/zyt/src/zyt/window_picker_helper.start.json"));

  // Done last, since it deletes the start record's folder too. The error names both places
  // searched, in order.
  std::filesystem::remove_all(resources() / "resources");
  EXPECT_EQ(outcome_of(run(inventory_request(), false)),
            "fails: bundled zyt runtime not found (looked in " + (resources() / "resources/zyt-runtime").string() +
                ", " + (resources() / "zyt-runtime").string() + ")");
}

// Faults of the helper, one per case, with the rest of its behaviour left at the default. An early
// exit with code 3 is reported as bad readiness, because the missing line is what the exchange
// meets first; too much on standard error fails the exchange just as too long an answer does.
TEST_F(ExchangeTest, WhatTheHelperDoesWrongFailsTheExchange) {
  struct Case {
    base::Json behaviour;
    std::string outcome;
  };
  for (const auto& c : std::vector<Case>{
           {{{"mode", "silent_exit"}, {"exit", 3}}, "fails: The app picker helper returned invalid readiness data"},
           {{{"readiness_size", 1024}}, R"({"supported":true,"apps":[]})"},
           {{{"readiness_size", 1025}}, "fails: The app picker helper returned invalid readiness data"},
           {{{"readiness", "{\"ready\":false,\"foreground_ready\":true}\n"}},
            "fails: The app picker helper did not become ready"},
           {{{"answer_size", 4194304}}, R"({"ok":true,"pad":")" + std::string(200, 'x')},
           {{{"answer_size", 4194305}}, "fails: The app picker helper returned too much data"},
           {{{"stderr_size", 65537}}, "fails: The app picker helper returned too much data"},
           {{{"answer", "{\"error\":\"" + std::string(1200, 'e') + "\"}"}}, "fails: " + std::string(1000, 'e')},
           {{{"answer", "{\"ok\":true}"}, {"exit", 1}}, "fails: The app picker helper could not complete this request"},
       }) {
    behave(c.behaviour);
    // Only the first 200 bytes are compared, so the 4 MiB case needs no expected text of that
    // size.
    EXPECT_EQ(outcome_of(run(inventory_request(), false)).substr(0, 200), c.outcome.substr(0, 200)) << c.behaviour;
  }
}

TEST_F(ExchangeTest, AHelperThatDropsItsInputFailsTheSendAndIsKilled) {
  behave({{"mode", "close_input"}});
  // The write meets a pipe without a reader: an error, not a signal that ends the shell.
  EXPECT_EQ(outcome_of(run(launch_request(kAppA), true)), "fails: Could not send the app picker request");
  // The failed send must not leave the helper running: its process is gone when the exchange
  // returns.
  EXPECT_FALSE(process_exists(helper_start()["pid"].get<std::uint32_t>()));
}

TEST_F(ExchangeTest, AHelperPastTheDeadlineIsKilledAndTheTextSaysWhereItStood) {
  // Long enough for the stand-in helper (a Python process) to start on a busy machine, so
  // the case that answers without exiting is past its readiness before the deadline.
  picker_.deadline = std::chrono::milliseconds(2500);
  struct Case {
    std::string mode;
    std::string outcome;
    // The reason for two texts: before the request is written nothing can have been launched, and
    // the caller may be told so; afterwards the outcome is open.
    bool request_written;
  };
  for (const auto& c : std::vector<Case>{
           {"never_ready", "fails: The app picker helper did not become ready in time. No launch was requested.", false},
           {"answer_no_exit",
            "fails: The app picker request timed out. Its outcome is unknown; refresh before retrying.", true},
       }) {
    // Otherwise a request left by an earlier case would count as written in this one.
    forget_request();
    behave({{"mode", c.mode}});
    EXPECT_EQ(outcome_of(run(launch_request(kAppA), true)), c.outcome);
    EXPECT_EQ(request_received().has_value(), c.request_written) << c.mode;
    // Killed and reaped by the time the exchange answers: no process, not even a zombie.
    auto pid = helper_start()["pid"].get<std::uint32_t>();
    EXPECT_FALSE(process_exists(pid)) << c.mode;
  }
}

TEST_F(ExchangeTest, AnExchangeLeavesNoDescriptorBehind) {
  ASSERT_TRUE(run(inventory_request(), false));  // the first start opens what stays open
  // The count includes the descriptor that lists the folder, but so does every later count, and
  // the comparison holds.
  std::size_t before = open_descriptors();
  behave({{"mode", "never_ready"}});
  const auto deadline = picker_.deadline;
  // This helper never gets ready, so the exchange lasts as long as its deadline; a short one saves
  // the wait.
  picker_.deadline = std::chrono::milliseconds(200);
  EXPECT_FALSE(run(inventory_request(), false));
  picker_.deadline = deadline;  // the ordinary exchange gets the whole of its time
  behave(base::Json::object());
  EXPECT_TRUE(run(inventory_request(), false));
  // The readers close their pipes when they end, just after the exchange.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls until the count is back, but for ten seconds at most, so a leaked descriptor fails the
  // check below and does not hang the test.
  while (open_descriptors() != before && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace picker_testing
