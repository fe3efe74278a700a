// Links on the command line and from later launches: which texts are links, the queue's
// cap, and what a later launch's arguments bring about.
#include <gtest/gtest.h>

#include "framework/state.h"
#include "main/links.h"
#include "main/shell_harness.h"
#include "port/headless/control.h"

namespace {

using shell::validate_service_link;

// Takes a piece of several bytes, which the fill constructor of std::string can't do; the byte
// bound test needs it for a two-byte character.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A kept link comes back trimmed but otherwise as written, capitals included. Scheme and host are
// compared without regard to case, and so is the first part of the path.
TEST(ValidateServiceLinkTest, AcceptsTheSchemeAndTheServicePagesOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> kept;
  };
  const std::string web = "https://quorlets.io/";
  const std::string www = "https://www.quorlets.io/";
  // After the app's own scheme something other than slashes must follow. A web link must be https,
  // on the service host or its www form, and under join, j or f with more text after the slash.
  // The host is compared whole, so a longer host that merely starts with the service's name fails,
  // as do a port and a user name.
  for (const auto& c : std::vector<Case>{
           {" orvantide://join/abc ", "orvantide://join/abc"},
           {"\t\n orvantide:x\xE3\x80\x80", "orvantide:x"},  // trailing U+3000 trimmed
           {"ORVANTIDE:x", "ORVANTIDE:x"},
           {"orvantide:a/b", "orvantide:a/b"},
           {"orvantide:", std::nullopt},
           {"orvantide:/", std::nullopt},
           {"orvantide:///", std::nullopt},
           {"orvantide", std::nullopt},
           {"orvantidex:a", std::nullopt},
           {web + "join/", std::nullopt},
           {web + "join/a", web + "join/a"},
           {web + "j/x", web + "j/x"},
           {web + "f/x", web + "f/x"},
           {www + "f/x", www + "f/x"},
           {web + "jo/x", std::nullopt},
           {web + "about/x", std::nullopt},
           {web, std::nullopt},
           {"HTTPS://QUORLETS.IO/JOIN/ABC", "HTTPS://QUORLETS.IO/JOIN/ABC"},
           {"https://www.QUORLETS.io/J/1", "https://www.QUORLETS.io/J/1"},
           {"http://quorlets.io/join/a", std::nullopt},
           {"https://quorlets.io.evil.example/join/a", std::nullopt},
           {"https://evil.example/join/a", std::nullopt},
           {"https://quorlets.io:443/join/a", std::nullopt},
           {"https://user@quorlets.io/join/a", std::nullopt},
           {"", std::nullopt},
           {"   ", std::nullopt},
           {"\xE3\x80\x80", std::nullopt},
       }) {
    EXPECT_EQ(validate_service_link(c.text), c.kept) << c.text;
  }
}

TEST(ValidateServiceLinkTest, RefusesInnerWhiteSpaceAndControlsOfEveryKind) {
  // The NUL needs the count-and-character constructor: a literal holding just a NUL would convert
  // to an empty string, and the link under test would then be a valid one.
  for (std::string inner : std::vector<std::string>{" ",
                                                    "\t",
                                                    "\n",
                                                    "\r",
                                                    std::string(1, '\0'),
                                                    "\x1F",
                                                    "\x7F",
                                                    "\xC2\x80",      // U+0080
                                                    "\xC2\x85",      // U+0085
                                                    "\xC2\x9F",      // U+009F
                                                    "\xC2\xA0",      // U+00A0
                                                    "\xE1\x9A\x80",  // U+1680
                                                    "\xE2\x80\x80",  // U+2000
                                                    "\xE2\x80\x8A",  // U+200A
                                                    "\xE2\x80\xA8",  // U+2028
                                                    "\xE2\x80\xA9",  // U+2029
                                                    "\xE2\x80\xAF",  // U+202F
                                                    "\xE2\x81\x9F",  // U+205F
                                                    "\xE3\x80\x80",  // U+3000
                                                    "\xFF",          // not UTF-8
                                                    "\xC3"}) {       // a cut sequence
    // Letters stand on both sides of the inserted text, so trimming can't remove it and the
    // refusal must come from the inner check.
    EXPECT_EQ(validate_service_link("orvantide://join/a" + inner + "b"), std::nullopt);
    EXPECT_EQ(validate_service_link("https://quorlets.io/join/a" + inner + "b"), std::nullopt);
  }
  // Other characters beyond ASCII are part of a link.
  EXPECT_EQ(validate_service_link("orvantide:caf\xC3\xA9"), "orvantide:caf\xC3\xA9");
  // Looks like a blank but lacks the Unicode property, so the link is kept with it inside.
  const std::string zero_width_space = "\xE2\x80\x8B";  // not White_Space
  EXPECT_EQ(validate_service_link("orvantide:a" + zero_width_space + "b"), "orvantide:a" + zero_width_space + "b");
}

TEST(ValidateServiceLinkTest, CountsTheBoundInUtf8Bytes) {
  std::string prefix = "orvantide:";
  // The prefix is 10 bytes long, so 2038 letters make exactly 2048, the longest link accepted. The
  // next line has one more and is refused.
  EXPECT_TRUE(validate_service_link(prefix + std::string(2048 - prefix.size(), 'a')));
  EXPECT_FALSE(validate_service_link(prefix + std::string(2049 - prefix.size(), 'a')));
  // Surrounding white space does not count.
  EXPECT_TRUE(validate_service_link("  " + prefix + std::string(2048 - prefix.size(), 'a') + "  "));
  // 1,100 characters in 2,100 bytes.
  std::string wide = prefix + repeat("\xC3\xA9", 1000) + std::string(90, 'a');
  // 10 + 1000 * 2 + 90 = 2100 bytes. Counted in characters it would be 1100 and pass, so this
  // guards the sum that the refusal below depends on.
  ASSERT_EQ(wide.size(), 2100u);
  EXPECT_FALSE(validate_service_link(wide));
}

TEST(ValidateServiceLinkTest, TakesTheServiceDomainAsGiven) {
  // The domain matches whatever its capitals, and the www form is accepted for a given domain too.
  EXPECT_EQ(validate_service_link("https://www.example.org/j/1", "Example.org"), "https://www.example.org/j/1");
  // The given domain replaces the default and doesn't add to it.
  EXPECT_EQ(validate_service_link("https://quorlets.io/j/1", "example.org"), std::nullopt);
}

TEST(ScanLinkArgsTest, SkipsTheProgramPathAndKeepsArgumentOrder) {
  // The first argument has the form of a link but stands where the program path does, so it is
  // dropped. The rest keep their order, b before a, and " orvantide:a " is trimmed.
  EXPECT_EQ(shell::scan_link_args({"orvantide:self", "--flag", "orvantide:b", "/home/u/file.txt", " orvantide:a "}),
            (std::vector<std::string>{"orvantide:b", "orvantide:a"}));
  EXPECT_TRUE(shell::scan_link_args({}).empty());
}

// Numbers from 1, so that numbered("n", 20) gives orvantide:n1 to orvantide:n20 and the first four
// are n1 to n4.
std::vector<std::string> numbered(const std::string& stem, int count) {
  std::vector<std::string> links;
  for (int i = 1; i <= count; ++i) links.push_back("orvantide:" + stem + std::to_string(i));
  return links;
}

TEST(PendingTest, KeepsTheNewestSixteen) {
  shell::Pending twenty;
  shell::queue_links(twenty, numbered("n", 20));
  auto expected = numbered("n", 20);
  // 20 links less the 16 kept leaves 4 to drop, and they go from the front, where the oldest are.
  expected.erase(expected.begin(), expected.begin() + 4);
  EXPECT_EQ(*twenty.links.lock(), expected);

  // The cap holds across calls as well: 10 + 10 is 4 over, so old1 to old4 go, and old5 to old10
  // stay ahead of the ten new ones.
  shell::Pending ten_on_ten;
  shell::queue_links(ten_on_ten, numbered("old", 10));
  shell::queue_links(ten_on_ten, numbered("new", 10));
  auto old = numbered("old", 10);
  std::vector<std::string> kept(old.begin() + 4, old.end());
  for (auto& link : numbered("new", 10)) kept.push_back(link);
  EXPECT_EQ(*ten_on_ten.links.lock(), kept);

  EXPECT_EQ(shell::take_links(ten_on_ten), kept);
  // Taking the links empties the queue, so a second take doesn't hand out the same links again.
  EXPECT_TRUE(shell::take_links(ten_on_ten).empty());
}

TEST(PendingTest, APoisonedQueueIsUsedAsItIs) {
  shell::Pending pending;
  shell::queue_links(pending, {"orvantide:a"});
  // A poisoned lock doesn't cost the links already held: the queue goes on accepting and handing
  // out. The page store treats the same state as an error.
  pending.links.poison();
  shell::queue_links(pending, {"orvantide:b"});
  EXPECT_EQ(shell::take_links(pending), (std::vector<std::string>{"orvantide:a", "orvantide:b"}));
}

// A later launch, with the main window hidden and minimized beforehand.
struct SecondLaunch {
  shell_testing::ShellApp shell;
  shell_testing::JournalTap journal;

  // setup() runs before the members exist, which is why it is static. The window is minimized and
  // then hidden, with a wait after each step, so that a later main_forward() has both to undo.
  explicit SecondLaunch(bool with_pending) : shell(setup(with_pending)) {
    auto main = shell.window("main");
    port::headless::set_minimized(main, true);
    port::headless::wait_until_idle();
    (void)framework::hide(*framework::find_window(shell.app(), "main"));
    port::headless::wait_until_idle();
  }

  static shell_testing::ShellSetup setup(bool with_pending) {
    shell_testing::ShellSetup setup;
    // The shell's own setup is skipped, so with_pending alone decides whether the queue is
    // registered.
    setup.run_setup = false;
    if (with_pending) {
      setup.before_build = [](framework::Builder& builder) {
        framework::register_state(builder, std::make_shared<shell::Pending>());
      };
    }
    return setup;
  }

  // The links are received on the main thread, and the wait lets that finish before the test
  // looks. A failed ASSERT leaves this helper only; the calling test goes on.
  void receive(std::vector<std::string> arguments) {
    auto run = [this, arguments] { shell::receive_links(shell.app(), arguments, "/home/user"); };
    ASSERT_TRUE(framework::run_on_main_thread(shell.app(), run));
    port::headless::wait_until_idle();
  }

  // Looks at the queue without taking from it. The state is dereferenced unchecked, so call this
  // only on a launch built with the queue.
  std::vector<std::string> queued() { return *framework::state<shell::Pending>(shell.app())->links.lock(); }
  std::size_t opened() { return shell.events_named("main", shell::kLinksOpenEvent).size(); }
  // All four conditions must hold: the window exists, is visible, isn't minimized and has the
  // focus.
  bool main_forward() {
    auto main = port::headless::window(shell.window("main"));
    return main && main->visible && !main->minimized && main->focused;
  }
};

TEST(ReceiveLinksTest, QueuesTheLinksRecordsOnceAndTellsTheDashboard) {
  SecondLaunch launch(true);
  launch.receive({"orvantide:program-path-is-not-a-link", "--minimized", "orvantide:a", "/tmp/file.txt",
                  "https://quorlets.io/join/x"});
  EXPECT_EQ(launch.queued(), (std::vector<std::string>{"orvantide:a", "https://quorlets.io/join/x"}));
  // One record for the launch, although it brought two links.
  EXPECT_EQ(launch.journal.of_kind("links.received").size(), 1u);
  EXPECT_EQ(launch.journal.of_kind("links.received")[0]["component"], "shell");
  auto opened = launch.shell.events_named("main", shell::kLinksOpenEvent);
  ASSERT_EQ(opened.size(), 1u);
  // The event is just a signal. The links stay in the queue, as the check above shows, until they
  // are taken.
  EXPECT_TRUE(opened[0]["payload"].is_null());
  EXPECT_TRUE(launch.main_forward());
}

TEST(ReceiveLinksTest, ALaunchWithoutLinksOnlyBringsTheWindowForward) {
  // Covers no arguments at all, a program path alone, a file that isn't a link, and a link in the
  // program's place. None of them may leave a trace beyond the window coming forward.
  for (std::vector<std::string> arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"/opt/orvantide/orvantide-desktop"},
                                             {"/opt/orvantide/orvantide-desktop", "/home/u/report.pdf"},
                                             {"orvantide:only-the-program-path"}}) {
    SecondLaunch launch(true);
    launch.receive(arguments);
    EXPECT_TRUE(launch.queued().empty());
    EXPECT_TRUE(launch.journal.of_kind("links.received").empty());
    EXPECT_EQ(launch.opened(), 0u);
    EXPECT_TRUE(launch.main_forward());
  }
}

TEST(ReceiveLinksTest, LinksBeforeTheQueueExistsAreNotReportedAsReceived) {
  // Without the queue the link has nowhere to go, so a record or an event would claim a delivery
  // that didn't happen. The window must come forward all the same.
  SecondLaunch launch(false);
  launch.receive({"/opt/orvantide/orvantide-desktop", "orvantide:a"});
  EXPECT_TRUE(launch.journal.of_kind("links.received").empty());
  EXPECT_EQ(launch.opened(), 0u);
  EXPECT_TRUE(launch.main_forward());
}

TEST(ReceiveLinksTest, ALaterLaunchKeepsTheNewestSixteen) {
  SecondLaunch launch(true);
  auto arguments = numbered("n", 20);
  // Without a program path in front, n1 would be skipped as one. The result would look the same
  // here, but for the wrong reason, as n1 is dropped by the cap anyway.
  arguments.insert(arguments.begin(), "/opt/orvantide/orvantide-desktop");
  launch.receive(arguments);
  auto expected = numbered("n", 20);
  expected.erase(expected.begin(), expected.begin() + 4);
  EXPECT_EQ(launch.queued(), expected);
}

}  // namespace
