// The secure store and the confirmation: the stored value's form, the commands
// through the plugin with their answers and records, each store error's code,
// and the prompt.
#include <gtest/gtest.h>

#include "config/deployment.h"
#include "framework/plugin.h"
#include "main/handlers.h"
#include "main/shell_harness.h"
#include "port/headless/control.h"
#include "secure/confirm.h"
#include "secure/keychain.h"
#include "secure/value_codec.h"

namespace {

using port::CredentialError;
using port::headless::Script;

// Keys are matched exactly, so this spelling matters: the refusal test changes its case, padding
// and version and expects each variant to be turned away.
constexpr const char *kToken = "orvantide.auth.token.v1";
// Has to be the service the plugin itself stores under, because some tests read or plant entries
// in the headless store directly by this name.
const std::string kService(config::kAppIdentifier);

// Repeats whole pieces, so times counts characters when the piece is one multi-byte character:
// 1280 euro signs make 3840 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// UTF-16LE bytes of the given code units.
std::string units(std::initializer_list<std::uint16_t> list) {
  std::string blob;
  for (auto unit : list) {
    // Low byte first, so 0xDE00 becomes the bytes 00 DE.
    blob += static_cast<char>(unit & 0xFF);
    blob += static_cast<char>(unit >> 8);
  }
  return blob;
}

// The limit applies to the encoded UTF-16 bytes and not to the UTF-8 input, and going over it
// gives no value instead of a shortened one.
TEST(StoredValueTest, Utf16LittleEndianWithTheStoresLimit) {
  EXPECT_EQ(secure::encode_stored_value("A\xC3\xA9"), units({0x41, 0xE9}));
  EXPECT_EQ(secure::encode_stored_value("\xF0\x9F\x98\x80"), units({0xD83D, 0xDE00}));
  EXPECT_EQ(secure::encode_stored_value(""), "");
  // 1280 code units of 2 bytes make exactly 2560, although the UTF-8 input is 3840 bytes long.
  EXPECT_EQ(secure::encode_stored_value(repeat("\xE2\x82\xAC", 1280))->size(),
            2560u);  // BMP, 3 bytes each
  // One more character would make 2562 bytes.
  EXPECT_FALSE(secure::encode_stored_value(repeat("\xE2\x82\xAC", 1281)));
  // Each of these characters needs a surrogate pair, 4 bytes, so 640 of them fill the 2560 bytes
  // and 641 would need 2564.
  EXPECT_EQ(secure::encode_stored_value(repeat("\xF0\x9F\x98\x80", 640))->size(), 2560u);
  EXPECT_FALSE(secure::encode_stored_value(repeat("\xF0\x9F\x98\x80", 641)));

  struct Case {
    std::string blob;
    // No text means the blob is rejected as a whole; an empty blob is valid and decodes to empty
    // text.
    std::optional<std::string> text;
  } cases[] = {
      {units({0x41, 0xE9}), "A\xC3\xA9"},
      {units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {"", ""},
      {"A", std::nullopt},                    // odd
      {units({0x41}) + "B", std::nullopt},    // odd
      {units({0xD83D}), std::nullopt},        // high surrogate at the end
      {units({0xD83D, 0x41}), std::nullopt},  // high surrogate without its pair
      {units({0xDE00, 0x41}), std::nullopt},  // low surrogate alone
  };
  for (const auto &c : cases) EXPECT_EQ(secure::decode_stored_value(c.blob), c.text);
}

// The shell with the plugin `secure` on the headless desktop.
struct Securing {
  // Optional because the shell can be built only after the constructor body has filled in its
  // setup.
  std::optional<shell_testing::ShellApp> shell;
  // Members are initialised before the constructor body runs, so the tap is already listening when
  // the shell is emplaced, and it is destroyed before the shell.
  shell_testing::JournalTap tap;

  // The script callback adjusts the headless desktop's script for one test; the default leaves it
  // as it is.
  explicit Securing(std::function<void(Script &)> script = {}) {
    shell_testing::ShellSetup setup;
    setup.run_setup = false;
    // Both windows exist, so a refusal for them is about who is calling. "Main" differs from the
    // permitted "main" by case alone.
    setup.windows.push_back(framework_testing::window_named("other"));
    setup.windows.push_back(framework_testing::window_named("Main"));
    setup.before_build = [](framework::Builder &builder) {
      framework::Plugin plugin;
      // The same name appears in the "plugin:secure|" prefix that call() puts before each command.
      plugin.name = "secure";
      plugin.command_handler = shell::secure_plugin_invoke;
      framework::add_plugin(builder, plugin);
    };
    // The plugin judges its callers itself too: the gate lets every window
    // through.
    setup.gate = [](const framework::GateRequest &) { return framework::GateDecision{true}; };
    shell.emplace(setup, [script](shell_testing::ShellApp &, Script &s) {
      // Calling an empty std::function throws, hence the check.
      if (script) script(s);
    });
  }

  base::Json call(const std::string &command, base::Json payload, const std::string &window = "main") {
    // The payload goes through as given, so tests can leave out arguments or give them the wrong
    // type.
    return shell->invoke(window, "plugin:secure|" + command, std::move(payload));
  }
  base::Json get(const std::string &key, const std::string &window = "main") {
    return call("keychain_get", {{"key", key}}, window);
  }
  base::Json set(const std::string &key, const std::string &value, const std::string &window = "main") {
    return call("keychain_set", {{"key", key}, {"value", value}}, window);
  }
  base::Json remove(const std::string &key) { return call("keychain_delete", {{"key", key}}); }

  std::vector<base::Json> failures() const { return tap.of_kind("keychain.failed"); }
  // Looks for the common ending of read_credential, write_credential and delete_credential in the
  // recorded effects, so one search covers all three store operations.
  bool store_touched() const {
    for (const auto &effect : port::headless::effects()) {
      if (effect.find("_credential ") != std::string::npos) return true;
    }
    return false;
  }
};

// ok(nullptr) stands for an absent entry or a finished write, while ok("") is an entry that exists
// and is empty.
base::Json ok(base::Json value) { return {{"ok", true}, {"value", std::move(value)}}; }
base::Json refused(const std::string &text) { return {{"ok", false}, {"value", text}}; }
base::Json failed_record(const std::string &op, const std::string &code) {
  return {{"op", op}, {"code", code}, {"backend", "credential_manager"}};
}
// Drops the envelope fields, some of which vary from run to run. What remains is compared whole,
// so an extra field, such as a key or a stored value, would fail the test.
base::Json fields(base::Json record) {
  for (const char *envelope : {"ts", "launch_id", "seq", "kind", "component"}) record.erase(envelope);
  return record;
}

// Setting, reading, replacing and deleting on one shell, ending with the check that none of it,
// not even reading or deleting an absent key, counted as a failure.
TEST(KeychainTest, RoundTripsAndAbsentKeys) {
  Securing s;
  EXPECT_EQ(s.get(kToken), ok(nullptr));  // never set
  EXPECT_EQ(s.set(kToken, "secret-1"), ok(nullptr));
  EXPECT_EQ(s.get(kToken), ok("secret-1"));
  EXPECT_EQ(s.set(kToken, "secret-2"), ok(nullptr));  // replaces
  EXPECT_EQ(s.get(kToken), ok("secret-2"));
  // Reads the store past the plugin, which shows that the entry is filed under the service and key
  // in the encoded form. A round trip alone would not show that.
  EXPECT_EQ(port::headless::stored_credential(kService, kToken), secure::encode_stored_value("secret-2"));
  EXPECT_EQ(s.remove(kToken), ok(nullptr));
  EXPECT_EQ(s.remove(kToken), ok(nullptr));  // deleted twice
  EXPECT_EQ(s.get(kToken), ok(nullptr));
  EXPECT_EQ(s.set("quorlets.pendingInvite.v1", ""), ok(nullptr));
  EXPECT_EQ(s.get("quorlets.pendingInvite.v1"), ok(""));  // empty, not null
  EXPECT_TRUE(s.failures().empty());
}

TEST(KeychainTest, RefusalsTouchNothingAndRecordNothing) {
  Securing s;
  // Wrong case, a trailing space, a leading space, another version and the empty key: no trimming
  // or case folding may turn one of them into a permitted key.
  for (std::string key : {"ORVANTIDE.auth.token.v1", "orvantide.auth.token.v1 ", " orvantide.auth.token.v1",
                          "orvantide.auth.token.v2", ""}) {
    EXPECT_EQ(s.get(key), refused("refused")) << key;
    EXPECT_EQ(s.set(key, "v"), refused("refused")) << key;
    EXPECT_EQ(s.remove(key), refused("refused")) << key;
  }
  for (std::string window : {"other", "Main"}) {
    EXPECT_EQ(s.get(kToken, window), refused("refused")) << window;
    // 9000 bytes is over the size limit, yet the answer is "refused" and not "too_long": the
    // caller is judged before the value's size.
    EXPECT_EQ(s.set(kToken, repeat("x", 9000), window), refused("refused")) << window;
  }
  // Arguments are read before the caller and key are judged.
  EXPECT_EQ(s.call("keychain_set", {{"key", "nope"}}),
            refused("invalid args `value` for command `keychain_set`: command "
                    "keychain_set missing required key value"));
  EXPECT_EQ(s.call("keychain_get", {{"key", 5}}), refused("invalid args `key` for command `keychain_get`: invalid "
                                                          "type: integer `5`, expected a string"));
  EXPECT_EQ(s.call("keychain_list", base::Json::object()), refused("Command plugin:secure|keychain_list not found"));
  // Covers every call above, so a refusal must come before any store access, not after it.
  EXPECT_FALSE(s.store_touched());
  EXPECT_TRUE(s.failures().empty());
  EXPECT_TRUE(s.tap.of_kind("keychain.ready").empty());
}

TEST(KeychainTest, ValueLimits) {
  {
    // Lives in its own block so that this shell is gone before the next one is built; both work on
    // the same headless desktop.
    Securing s;
    const std::string bmp_1280 = repeat("\xE2\x82\xAC", 1280);  // 3840 bytes
    EXPECT_EQ(s.set(kToken, bmp_1280), ok(nullptr));
    EXPECT_EQ(s.get(kToken), ok(bmp_1280));
    EXPECT_EQ(s.set(kToken, repeat("\xF0\x9F\x98\x80", 640)), ok(nullptr));
    // 1281 characters are 3843 bytes, which pass the 8192-byte check, but they encode to 2562
    // bytes and exceed the store's 2560.
    EXPECT_EQ(s.set(kToken, bmp_1280 + "\xE2\x82\xAC"), refused("too_long"));
    // The successful writes before it left no failure record.
    ASSERT_EQ(s.failures().size(), 1u);
    EXPECT_EQ(fields(s.failures()[0]), failed_record("set", "too_long"));
  }
  // Over 8192 bytes is refused before the store is asked, with the same answer
  // and record.
  Securing fresh;
  // One byte over the first limit. The untouched store below tells this refusal from the one
  // above, since the answers are the same.
  EXPECT_EQ(fresh.set(kToken, repeat("a", 8193)), refused("too_long"));
  EXPECT_FALSE(fresh.store_touched());
  ASSERT_EQ(fresh.failures().size(), 1u);
  EXPECT_EQ(fields(fresh.failures()[0]), failed_record("set", "too_long"));
}

TEST(KeychainTest, AnUnreadableBlobIsBadEncoding) {
  Securing s;
  // One blob has an odd length, the other a high surrogate followed by an ordinary unit. They are
  // planted directly because encoding a value does not produce such bytes.
  for (std::string blob : {std::string("abc"), units({0xD800, 0x41})}) {
    port::headless::plant_credential(kService, kToken, blob);
    EXPECT_EQ(s.get(kToken), refused("bad_encoding"));
  }
  ASSERT_EQ(s.failures().size(), 2u);
  EXPECT_EQ(fields(s.failures()[1]), failed_record("get", "bad_encoding"));
}

TEST(KeychainTest, StoreErrorsBecomeTheirCodes) {
  struct Kind {
    CredentialError error;
    std::string code;
  } kinds[] = {
      {CredentialError::platform_failure, "unavailable"},
      {CredentialError::no_storage_access, "locked"},
      {CredentialError::bad_encoding, "bad_encoding"},
      {CredentialError::too_long, "too_long"},
      {CredentialError::other, "failed"},
  };
  // A new shell for each error keeps the failure count at three per round: one read, one write,
  // one delete.
  for (const auto &kind : kinds) {
    SCOPED_TRACE(kind.code);
    Securing s([&](Script &script) {
      // All three operations fail alike, so each command's mapping is checked against the same
      // expected code.
      for (const char *op : {"read_credential", "write_credential", "delete_credential"}) {
        script.credential_errors[op] = kind.error;
      }
    });
    EXPECT_EQ(s.get(kToken), refused(kind.code));
    EXPECT_EQ(s.set(kToken, "v"), refused(kind.code));
    EXPECT_EQ(s.remove(kToken), refused(kind.code));
    auto failures = s.failures();
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(fields(failures[0]), failed_record("get", kind.code));
    EXPECT_EQ(fields(failures[1]), failed_record("set", kind.code));
    EXPECT_EQ(fields(failures[2]), failed_record("delete", kind.code));
  }
  // No entry is absence for reading and deleting, but a failure for writing.
  Securing s([](Script &script) { script.credential_errors["write_credential"] = CredentialError::no_entry; });
  // The write reports no_entry, which has no meaning for a write and so gets the general code
  // "failed".
  EXPECT_EQ(s.set(kToken, "v"), refused("failed"));
  EXPECT_EQ(fields(s.failures().at(0)), failed_record("set", "failed"));
}

// Calls the tasks directly, without a shell, so that the test owns the ready flag and can change
// the store's behaviour between calls.
TEST(KeychainTest, ReadyIsRecordedOnceForTheFirstAnsweredStoreCall) {
  shell_testing::JournalTap tap;
  // Keychain gets a pointer to this flag, so it is declared first and outlives it.
  std::atomic<bool> ready{false};
  port::headless::reset([] {
    Script script;
    script.credential_errors["read_credential"] = CredentialError::no_storage_access;
    return script;
  }());
  secure::Keychain keychain{kService, &ready};
  // A store call that ends in an error does not count as ready, and neither does the size check on
  // the next line, which is given no keychain at all.
  EXPECT_FALSE(secure::keychain_get_task(keychain, kToken).ok());
  EXPECT_FALSE(secure::check_value_size(repeat("a", 8193)).ok());
  EXPECT_TRUE(tap.of_kind("keychain.ready").empty());
  port::headless::update_script([](Script &script) { script.credential_errors.clear(); });
  EXPECT_TRUE(secure::keychain_get_task(keychain, kToken).ok());  // not found counts
  EXPECT_TRUE(secure::keychain_set_task(keychain, kToken, "v").ok());
  EXPECT_TRUE(secure::keychain_delete_task(keychain, kToken).ok());
  auto ready_records = tap.of_kind("keychain.ready");
  // Three calls succeeded after the errors were cleared, but the first of them used up the one
  // record.
  ASSERT_EQ(ready_records.size(), 1u);
  EXPECT_EQ(fields(ready_records[0]), (base::Json{{"backend", "credential_manager"}}));
}

TEST(ConfirmTest, PromptMessage) {
  // Runs of whitespace and control characters become one space and the ends are trimmed. Then the
  // text is cut to 120 characters, not bytes: 130 emoji become 120. Cutting comes last, so 119
  // letters, a space and "b" keep their trailing space. If nothing is left, the default message is
  // used.
  struct Case {
    std::string reason;
    std::string message;
  } cases[] = {
      {" \t\r\n\x01\x1F\x7F\xC2\x80\xC2\x9F ", "Confirm it's you"},
      {"", "Confirm it's you"},
      {"\n Sign  \t in\r\nto\xC2\x85the \xE3\x80\x80 account \t", "Sign in to the account"},
      {"a\x07"
       "b",
       "a b"},
      {repeat("\xF0\x9F\x98\x80", 130), repeat("\xF0\x9F\x98\x80", 120)},
      {repeat("a", 119) + "   b", repeat("a", 119) + " "},
      {repeat("a", 120) + " b", repeat("a", 120)},
  };
  for (const auto &c : cases) EXPECT_EQ(secure::prompt_message(c.reason), c.message) << c.reason;
}

TEST(ConfirmTest, AnswersFromTheVerifier) {
  using Outcome = port::ConsentVerification::Outcome;
  struct Case {
    // No value stands for an availability query that gave no answer, which is treated as not
    // available. Of the values tried, 0 is the one that leads to a prompt.
    std::optional<std::int32_t> availability;
    port::ConsentVerification verification;
    std::string answer;
    // True as soon as the request is made, even if it then fails or finds no verifier.
    bool prompted;
  } cases[] = {
      {std::nullopt, {Outcome::answered, 0}, "not_available", false},
      {1, {Outcome::answered, 0}, "not_available", false},
      {2, {Outcome::answered, 0}, "not_available", false},
      {3, {Outcome::answered, 0}, "not_available", false},
      {4, {Outcome::answered, 0}, "busy", false},
      {9, {Outcome::answered, 0}, "not_available", false},
      {0, {Outcome::no_verifier, 0}, "not_available", true},
      {0, {Outcome::request_failed, 0}, "failed", true},
      {0, {Outcome::answered, 0}, "verified", true},
      {0, {Outcome::answered, 1}, "not_available", true},
      {0, {Outcome::answered, 3}, "not_available", true},
      {0, {Outcome::answered, 4}, "busy", true},
      {0, {Outcome::answered, 5}, "failed", true},
      {0, {Outcome::answered, 6}, "canceled", true},
      {0, {Outcome::answered, 7}, "failed", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer + " " + std::to_string(c.availability.value_or(-1)) + " " +
                 std::to_string(c.verification.result));
    Securing s([&](Script &script) {
      script.consent_availability = c.availability;
      script.consent_verification = c.verification;
    });
    // Each outcome, "failed" and "canceled" included, is a successful command whose value is the
    // answer; callers must compare it with "verified" and not rely on ok.
    EXPECT_EQ(s.call("confirm", {{"reason", " Sign\tin "}}), ok(c.answer));
    auto answered = s.tap.of_kind("confirm.answered");
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(fields(answered[0]), (base::Json{{"result", c.answer}}));
    bool prompted = false;
    for (const auto &effect : port::headless::effects()) {
      // The whole effect is compared: the prompt belongs to the main window, and its text is the
      // cleaned "Sign in", not the raw reason with its tab and outer spaces.
      if (effect == "request_consent_verification " + std::to_string(s.shell->window("main")) + " Sign in") {
        prompted = true;
      }
    }
    EXPECT_EQ(prompted, c.prompted);
  }
}

TEST(ConfirmTest, OnlyTheMainWindowMayAsk) {
  Securing s;
  // The reason is valid here, so the window must be what gets the call refused.
  for (std::string window : {"other", "Main"})
    EXPECT_EQ(s.call("confirm", {{"reason", "x"}}, window), refused("refused"));
  EXPECT_EQ(s.call("confirm", base::Json::object()), refused("invalid args `reason` for command `confirm`: command "
                                                             "confirm missing required key reason"));
  EXPECT_TRUE(s.tap.of_kind("confirm.answered").empty());
  // Searches for the bare word, so an effect of any consent request, whatever its window or
  // message, would fail the test.
  for (const auto &effect : port::headless::effects()) EXPECT_EQ(effect.find("consent"), std::string::npos);
}

}  // namespace
