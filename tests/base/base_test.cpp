#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/env.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/json.h"
#include "base/lockable.h"
#include "base/result.h"
#include "base/text.h"
#include "base/thread.h"
#include "support/json_trees.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(Lockable, GuardDyingDuringUnwindingPoisonsTheState) {
  base::Lockable<int> state(1);
  EXPECT_FALSE(state.lock().poisoned());
  try {
    auto guard = state.lock();
    *guard = 2;
    throw std::runtime_error("task failed");
  } catch (const std::exception&) {
  }
  auto guard = state.lock();
  EXPECT_TRUE(guard.poisoned());
  EXPECT_EQ(*guard, 2);  // the value stays readable for callers that read through
}

TEST(Lockable, TryLockFailsWhileHeldAndTestsCanPoison) {
  base::Lockable<int> state;
  {
    auto held = state.lock();
    base::Thread other = base::spawn_thread("try-lock", [&] { EXPECT_FALSE(state.try_lock()); });
    other.join();
  }
  state.poison();
  auto guard = state.try_lock();
  ASSERT_TRUE(guard);
  EXPECT_TRUE(guard->poisoned());
}

TEST(Thread, KeepsTheFullNameAndRoutesAThrowingBodyToTheFatalHook) {
  std::string seen_name;
  std::string fatal_message, fatal_thread;
  auto previous = base::set_fatal_hook([&](const base::FatalError& e) {
    fatal_message = e.message;
    fatal_thread = e.thread_name;
  });
  bool started = false;
  auto t = base::spawn_thread(
      "diagnostics-retention", [&] {
        seen_name = base::current_thread_name();
        throw std::runtime_error("boom");
      },
      8u << 20, &started);
  t.join();
  base::set_fatal_hook(previous);
  EXPECT_TRUE(started);
  EXPECT_EQ(seen_name, "diagnostics-retention");
  EXPECT_EQ(fatal_message, "boom");
  EXPECT_EQ(fatal_thread, "diagnostics-retention");
}

TEST(Json, PrettyHasTwoSpacesAndNoFinalLineFeedAndKeysInByteOrder) {
  base::Json value = {{"notifications", true}, {"close_to_tray", false}, {"Z", 1}};
  EXPECT_EQ(base::to_pretty(value), "{\n  \"Z\": 1,\n  \"close_to_tray\": false,\n  \"notifications\": true\n}");
  base::OrderedJson ordered;
  ordered["b"] = 1;
  ordered["a"] = 2;
  EXPECT_EQ(base::to_compact(ordered), "{\"b\":1,\"a\":2}");
}

TEST(Json, AppendedTextIsTheCompactTextAfterWhatWasThere) {
  const base::Json values[] = {
      std::string(10 * 1024, 'a'), "a \"quoted\" \\ text", "caf\xC3\xA9", "tab\tand\x01", "bad \xFF byte", "\x7F",
      "", nullptr, 5, -1.5, base::Json::array({1, "x"}), {{"b", 1}, {"a", "text"}},
  };
  for (const auto& value : values) {
    std::string out = "{\"value\":";
    base::append_compact(out, value);
    EXPECT_EQ(out, "{\"value\":" + base::to_compact(value)) << base::to_compact(value);
  }
}

TEST(Json, StrictReaderRejectsDuplicateKeysAtAnyDepth) {
  struct Case {
    const char* text;
    const char* error;  // empty: parses
  } cases[] = {
      {R"({"a":1,"b":2})", ""},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":{"a":1,"a":1}})", "duplicate field `a`"},
      {R"([{"a":1},{"a":2}])", ""},
      {R"({"a":{"b":1},"b":1})", ""},
      {R"({"a":1} {"b":2})", "invalid"},
      {" \n{\"a\":1}\n ", ""},
      {"", "invalid"},
      {R"({"a":1,"a":2,)", "invalid"},
      {R"({"b":[{"c":1,"c":2}],"a":1,"a":2})", "duplicate field `c`"},
  };
  for (const auto& c : cases) {
    auto parsed = base::parse_json_strict(c.text);
    if (*c.error) {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_EQ(parsed.error(), c.error) << c.text;
    } else {
      EXPECT_TRUE(parsed.ok()) << c.text;
    }
  }
}

TEST(Json, StrictReaderBuildsTheValueThePlainReaderBuilds) {
  const char* texts[] = {
      R"({"id":7,"cmd":"plugin:path|normalize","payload":{"path":"a/../b","n":[1,-2,3.5,1e300,18446744073709551615]}})",
      R"([[],{},[[{"a":[null,true,false]}]],"\u00e9\ud83d\ude00\n"])",
      "\xEF\xBB\xBF{\"a\":{\"b\":{\"c\":[{\"d\":-0}]}}}",
      "0", "\"text\"", "null",
  };
  for (const char* text : texts) {
    auto strict = base::parse_json_strict(text);
    auto plain = base::parse_json(text);
    ASSERT_TRUE(strict.ok() && plain.ok()) << text;
    EXPECT_EQ(*strict, *plain) << text;
    EXPECT_EQ(base::to_compact(*strict), base::to_compact(*plain)) << text;
  }
}

TEST(Json, TheQuickReaderReadsAsTheFullReaderOrLeavesTheTextToIt) {
  struct Case {
    std::string text;
    bool quick;  // the quick reader takes it
  } cases[] = {
      {R"({"cmd":"plugin:path|normalize","callback":3,"payload":{"path":"a/../b"},"options":null})", true},
      {" [ true , false , null , {} , [] , \"\" ] ", true},
      {R"(["\"\\\/\b\f\n\r\t",0,-0,7,-7,999999999999999999,-999999999999999999])", true},
      {R"({"a":{"b":{"c":[{"d":[[]]}]}}})", true},
      // Left to the full reader, which accepts these:
      {R"(["\u00e9"])", false},
      {"[\"\xC3\xA9\"]", false},
      {"\xEF\xBB\xBF{}", false},
      {"[1.5]", false},
      {"[1e3]", false},
      {"[1E3]", false},
      {"[1000000000000000000]", false},
      {"[18446744073709551615]", false},
      {R"({"a":1,"a":2})", false},
      {std::string(200, '[') + std::string(200, ']'), false},
      // ... and these it refuses:
      {"", false},
      {" ", false},
      {"[01]", false},
      {"[-]", false},
      {"[1,]", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {"[\"a\tb\"]", false},
      {R"(["\x"])", false},
      {R"(["open)", false},
      {"[tru]", false},
      {"nulls", false},
      {"{} {}", false},
      {"[1]x", false},
  };
  for (const auto& c : cases) {
    auto quick = base::read_json_quickly(c.text);
    EXPECT_EQ(quick.has_value(), c.quick) << c.text;
    base::Json full = base::Json::parse(c.text.begin(), c.text.end(), nullptr, false);
    if (quick) {
      EXPECT_TRUE(testing_support::same_json_tree(*quick, full)) << c.text;
    }
    // The readers' verdicts and values are the full reader's whichever of them read it.
    auto strict = base::parse_json_strict(c.text);
    EXPECT_EQ(strict.ok() || strict.error().starts_with("duplicate"), !full.is_discarded()) << c.text;
    if (strict) {
      EXPECT_TRUE(testing_support::same_json_tree(*strict, full)) << c.text;
    }
  }
}

TEST(Json, ABytesRunIsCutAtItsFirstByteOfInterestWhereverItLies) {
  // The scans take eight bytes at a time: every place in and around a word, for every
  // kind of byte that ends a plain run or an ASCII text.
  const char stops[] = {'"', '\\', '\x1F', '\x7F', '\x80', '\xFF', '\0'};
  for (std::size_t length = 1; length <= 19; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char stop : stops) {
        std::string text(length, 'a');
        text[at] = stop;
        std::string label = std::to_string(length) + "/" + std::to_string(at) + "/" + std::to_string(stop & 0xFF);
        std::string out;
        base::append_compact(out, base::Json(base::utf8_lossy(text)));
        EXPECT_EQ(out, base::to_compact(base::Json(base::utf8_lossy(text)))) << label;
        EXPECT_FALSE(base::read_json_quickly("\"" + text + "\"")) << label;
        EXPECT_EQ(base::is_ascii_without_nul(text), stop != '\0' && static_cast<unsigned char>(stop) < 0x80) << label;
      }
    }
    std::string plain(length, 'a');
    EXPECT_EQ(base::read_json_quickly("\"" + plain + "\"").value_or(nullptr), plain);
    EXPECT_TRUE(base::is_ascii_without_nul(plain));
  }
}

TEST(Json, ATextWithANulByteIsNotJson) {
  // The reader would stop at the NUL and take what comes before it as the whole text.
  using namespace std::string_literals;
  const std::string texts[] = {"{\"a\":1}\0"s, "{\"a\":1}\0{\"b\":\"x y\"}"s, "\0{\"a\":1}"s};
  for (const auto& text : texts) {
    EXPECT_FALSE(base::parse_json(text).ok()) << text.size();
    EXPECT_FALSE(base::parse_json_strict(text).ok()) << text.size();
  }
  EXPECT_TRUE(base::parse_json(R"({"a":"\u0000"})").ok());  // an escaped NUL is a text like any other
}

TEST(Files, ReplaceFileNeverWritesThroughWhatLiesAtTheTemporaryName) {
  TempDir dir;
  auto target = dir / "last-export.json";
  auto temp = dir / "last-export.json.tmp";
  auto victim = dir / "victim.txt";
  testing_support::write_text(victim, "keep");
  std::filesystem::create_symlink(victim, temp);
  ASSERT_TRUE(base::replace_file(target, temp, "one").ok());
  EXPECT_EQ(testing_support::read_text(victim), "keep");
  EXPECT_EQ(testing_support::read_text(target), "one");
  EXPECT_TRUE(std::filesystem::is_symlink(temp));

  // A pipe there would block the writer for good; it is passed over like the link.
  std::filesystem::remove(temp);
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
  ASSERT_TRUE(base::replace_file(target, temp, "two").ok());
  EXPECT_EQ(testing_support::read_text(target), "two");
  // Only the target, the victim and the planted pipe remain: no temporary file is left.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 3u);
}

TEST(Files, RemoveUnlessLockedPassesOverAFileSomeoneHolds) {
  TempDir dir;
  auto file = dir / "held";
  testing_support::write_text(file, "x");
  auto held = base::lock_file_shared(file);
  ASSERT_TRUE(held);
  EXPECT_EQ(base::remove_unless_locked(file), base::RemoveOutcome::in_use);
  EXPECT_TRUE(std::filesystem::exists(file));
  held.reset();
  EXPECT_EQ(base::remove_unless_locked(file), base::RemoveOutcome::removed);
  EXPECT_EQ(base::remove_unless_locked(file), base::RemoveOutcome::failed);
  EXPECT_FALSE(base::lock_file_shared(file));
}

TEST(Files, ReplaceFileLeavesTheTargetWhenTheTempCannotBeWritten) {
  TempDir dir;
  auto target = dir / "shell-prefs.json";
  ASSERT_TRUE(base::replace_file(target, dir / "shell-prefs.json.tmp", "one").ok());
  EXPECT_EQ(testing_support::read_text(target), "one");
  ASSERT_TRUE(base::replace_file(target, dir / "shell-prefs.json.tmp", "two").ok());
  EXPECT_EQ(testing_support::read_text(target), "two");
  EXPECT_FALSE(std::filesystem::exists(dir / "shell-prefs.json.tmp"));
  auto failed = base::replace_file(target, dir / "missing" / "x.tmp", "three");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "not_found");
  EXPECT_EQ(testing_support::read_text(target), "two");
  auto bounded = base::read_file(target, 2);
  ASSERT_TRUE(bounded.ok());
  EXPECT_EQ(*bounded, "tw");
}

TEST(Text, Utf8LossyReplacesEachBrokenSequenceOnce) {
  EXPECT_EQ(base::utf8_lossy("abc"), "abc");
  EXPECT_EQ(base::utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(base::utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");            // cut sequence: one mark
  EXPECT_EQ(base::utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(base::utf8_lossy("\xE2\x82\xAC"), "\xE2\x82\xAC");
  EXPECT_EQ(base::trim_unicode("\xE3\x80\x80 x y\xC2\xA0\n"), "x y");
  EXPECT_EQ(base::trim_unicode("\xE3\x80\x80\t\xE2\x80\xA8"), "");
  EXPECT_EQ(base::trim_unicode("a\x80 "), "a\x80");      // a broken byte is content
  EXPECT_EQ(base::trim_unicode(" \xA0"), "\xA0");         // a lone continuation byte too
  EXPECT_TRUE(base::starts_with_ascii_ci("C:/Users/Ann/x", "c:/users/ann"));
}

TEST(Crypto, DigestsIdsAndBase64) {
  EXPECT_EQ(base::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string id = base::uuid_v4();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(id, base::uuid_v4());
  for (std::string bytes : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"), std::string("\0\xff", 2)}) {
    auto decoded = base::base64_decode(base::base64_encode(bytes));
    ASSERT_TRUE(decoded) << bytes;
    EXPECT_EQ(*decoded, bytes);
  }
  EXPECT_FALSE(base::base64_decode("Zm9v!"));
  EXPECT_FALSE(base::base64_decode("Zg="));
  EXPECT_FALSE(base::base64_decode("Z=g="));
}

TEST(Clock, ManualClockSleepAdvancesInsteadOfWaiting) {
  base::ManualClock manual;
  base::Clock clock = manual.clock();
  auto before = clock.monotonic();
  clock.sleep(std::chrono::seconds(25));
  EXPECT_EQ(clock.monotonic() - before, std::chrono::seconds(25));
  auto env = base::fixed_env({{"A", ""}, {"B", "x"}});
  EXPECT_TRUE(env("A"));
  EXPECT_FALSE(env.non_empty("A"));
  EXPECT_EQ(*env.non_empty("B"), "x");
}

}  // namespace
