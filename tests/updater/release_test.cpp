// What the updater takes from the endpoint: the address with its placeholders, the
// release record, the version comparison, which addresses may be fetched, and the
// signature that must hold before anything is stashed.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "config/deployment.h"
#include "peers/update_stand_in.h"
#include "updater/release.h"
#include "updater/signature.h"

namespace {

using framework::UpdaterErrorKind;

// A placeholder is found with plain braces or with percent-encoded ones in either hex case, and
// each occurrence is replaced. An unknown name stays as written. The version is encoded when
// filled in, so the "+" in "1.0.0-rc.1+b7" becomes "%2B"; a bare "+" in a query is often read as a
// space.
TEST(FillEndpointTest, ReplacesEveryPlaceholderInBothForms) {
  // The values fill target, arch and bundle_type, in this order.
  updater::UpdateTarget target{"linux", "x86_64", "deb"};
  struct Case {
    std::string endpoint;
    std::string filled;
  };
  for (const auto& c : std::vector<Case>{
           {"https://api.quorlets.io/desktop/latest-{{target}}-{{arch}}.json",
            "https://api.quorlets.io/desktop/latest-linux-x86_64.json"},
           {"https://h/u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d?v={{current_version}}&b={{bundle_type}}",
            "https://h/u/linux/x86_64?v=1.0.0-rc.1%2Bb7&b=deb"},
           {"https://h/{{unknown}}/{{target}}{{target}}", "https://h/{{unknown}}/linuxlinux"},
       }) {
    EXPECT_EQ(updater::fill_endpoint(c.endpoint, target, "1.0.0-rc.1+b7"), c.filled) << c.endpoint;
  }
}

// The parser gives either a record or an error, never a partly filled record. Accepted text is
// kept as sent: the version keeps its "v" and the signature stays encoded.
TEST(ReleaseRecordTest, ReadsTheRecordAndRefusesWhatIsMissingOrMalformed) {
  auto parsed = updater::parse_release_record(
      R"({"version":"v0.2.0","url":"https://h/i","signature":"c2ln","notes":"Faster","pub_date":"2026-12-01","size":12})");
  ASSERT_TRUE(std::holds_alternative<updater::ReleaseRecord>(parsed));
  const auto& record = std::get<updater::ReleaseRecord>(parsed);
  EXPECT_EQ(record.release.version, "v0.2.0");
  EXPECT_EQ(record.release.download_url, "https://h/i");
  EXPECT_EQ(record.release.signature, "c2ln");
  EXPECT_EQ(record.release.notes, "Faster");
  EXPECT_EQ(record.size, 12u);

  struct Case {
    std::string body;
    UpdaterErrorKind kind;
  };
  // The kind tells which step refused. Text that isn't a JSON object is a serialization error, a
  // missing or mistyped field is an invalid format, "0.2" lacks its third number and fails as a
  // version, and "::nope" fails as an address. Size and notes are checked when present: a size of
  // -1 refuses the whole record.
  for (const auto& c : std::vector<Case>{
           {"not json", UpdaterErrorKind::serialization},
           {"[1]", UpdaterErrorKind::serialization},
           {R"({"url":"https://h/i","signature":"s"})", UpdaterErrorKind::invalid_format},
           {R"({"version":"0.2.0","url":"https://h/i","signature":7})", UpdaterErrorKind::invalid_format},
           {R"({"version":"0.2","url":"https://h/i","signature":"s"})", UpdaterErrorKind::semver},
           {R"({"version":"0.2.0","url":"https://h/i","signature":"s","size":-1})", UpdaterErrorKind::invalid_format},
           {R"({"version":"0.2.0","url":"https://h/i","signature":"s","notes":3})", UpdaterErrorKind::invalid_format},
           {R"({"version":"0.2.0","url":"::nope","signature":"s"})", UpdaterErrorKind::url_parse},
       }) {
    auto refused = updater::parse_release_record(c.body);
    // Checked first because `std::get` throws when the variant holds the other type.
    ASSERT_TRUE(std::holds_alternative<framework::UpdaterError>(refused)) << c.body;
    EXPECT_EQ(std::get<framework::UpdaterError>(refused).kind, c.kind) << c.body;
  }
}

// Parts compare as numbers, so "0.1.10" is newer than "0.1.9" although it sorts lower as text. A
// pre-release ranks below its release, and build metadata doesn't count: "0.1.54+build.9" equals
// "0.1.54" and isn't newer.
TEST(NewerVersionTest, ComparesBySemanticVersionPrecedence) {
  struct Case {
    std::string candidate;
    std::string current;
    bool newer;
  };
  for (const auto& c : std::vector<Case>{
           {"0.1.55", "0.1.54", true},
           {"0.1.54", "0.1.54", false},
           {"0.1.10", "0.1.9", true},
           {"v0.2.0", "0.1.54", true},
           {"0.1.53", "0.1.54", false},
           {"0.2.0-beta.1", "0.2.0", false},
           {"0.2.0", "0.2.0-beta.1", true},
           {"0.1.54+build.9", "0.1.54", false},
       }) {
    auto newer = updater::is_newer_version(c.candidate, c.current);
    ASSERT_TRUE(std::holds_alternative<bool>(newer)) << c.candidate;
    EXPECT_EQ(std::get<bool>(newer), c.newer) << c.candidate << " vs " << c.current;
  }
  // A version that can't be parsed is an error, not "false", so a caller can tell a bad release
  // from an old one.
  auto refused = updater::is_newer_version("latest", "0.1.54");
  ASSERT_TRUE(std::holds_alternative<framework::UpdaterError>(refused));
  EXPECT_EQ(std::get<framework::UpdaterError>(refused).kind, UpdaterErrorKind::semver);
}

// The loopback exception needs the flag, the http scheme and a host that matches in full:
// "127.0.0.1.evil.example" only begins like the loopback address. Text that isn't an address fails
// as such, before any question of transport.
TEST(TransportTest, OnlyHttpsAndInTestBuildsLoopbackHttp) {
  struct Case {
    std::string url;
    bool allow_loopback;
    // Empty means the address is accepted, as in the result of check_transport.
    std::optional<UpdaterErrorKind> refused;
  };
  for (const auto& c : std::vector<Case>{
           {"https://api.quorlets.io/x", false, std::nullopt},
           {"http://api.quorlets.io/x", false, UpdaterErrorKind::insecure_transport},
           {"http://api.quorlets.io/x", true, UpdaterErrorKind::insecure_transport},
           {"http://127.0.0.1:4000/x", false, UpdaterErrorKind::insecure_transport},
           {"http://127.0.0.1:4000/x", true, std::nullopt},
           {"http://localhost/x", true, std::nullopt},
           {"http://127.0.0.1.evil.example/x", true, UpdaterErrorKind::insecure_transport},
           {"ftp://127.0.0.1/x", true, UpdaterErrorKind::insecure_transport},
           {"file:///etc/passwd", true, UpdaterErrorKind::insecure_transport},
           {"not an address", true, UpdaterErrorKind::url_parse},
       }) {
    auto refused = updater::check_transport(c.url, c.allow_loopback);
    // Cuts the error down to its kind, so that an accepted address compares as empty on both
    // sides.
    EXPECT_EQ(refused ? std::optional(refused->kind) : std::nullopt, c.refused) << c.url;
  }
}

TEST(SignatureTest, OnlyTheMakersSignatureOverTheseBytesHolds) {
  testing_peers::SigningKey maker;
  testing_peers::SigningKey other;
  const std::string bytes = "installer bytes";
  EXPECT_TRUE(updater::verify_update_signature(maker.public_key_b64(), maker.sign_b64(bytes), bytes));
  // The signature must hold with either value of sign_b64's second argument.
  EXPECT_TRUE(updater::verify_update_signature(maker.public_key_b64(), maker.sign_b64(bytes, false), bytes));

  // A trusted comment changed after signing: decode, edit, encode.
  std::string signature_file = *base::base64_decode(maker.sign_b64(bytes));
  // The search text is 11 characters long and so is its replacement, so just one digit changes and
  // the signature over the bytes stays as it was. Were the text not found, `replace` would throw
  // and the test would fail instead of passing for another reason.
  auto at = signature_file.find("timestamp:0");
  std::string changed_comment = signature_file.replace(at, 11, "timestamp:9");
  struct Case {
    std::string name;
    std::string pubkey;
    std::string signature;
    std::string bytes;
  };
  // Each case spoils one input of the accepted call above, down to a single letter in "installer
  // bytez". Empty or undecodable input must come back as a failed result too.
  for (const auto& c : std::vector<Case>{
           {"other bytes", maker.public_key_b64(), maker.sign_b64(bytes), "installer bytez"},
           {"other key", maker.public_key_b64(), other.sign_b64(bytes), bytes},
           {"changed comment", maker.public_key_b64(), base::base64_encode(changed_comment), bytes},
           {"no signature", maker.public_key_b64(), "", bytes},
           {"not base64", maker.public_key_b64(), "%%%", bytes},
           {"no key", "", maker.sign_b64(bytes), bytes},
           {"signature as key", maker.sign_b64(bytes), maker.sign_b64(bytes), bytes},
       }) {
    EXPECT_FALSE(updater::verify_update_signature(c.pubkey, c.signature, c.bytes)) << c.name;
  }
}

TEST(SignatureTest, TheConfiguredKeyOfThisBuildIsReadable) {
  // The shipped key has the form the updater reads; a signature from another key fails on
  // the key id, not on the key's form.
  testing_peers::SigningKey other;
  auto checked = updater::verify_update_signature(config::kUpdatePublicKey, other.sign_b64("x"), "x");
  ASSERT_FALSE(checked);
  // A malformed key would fail as well, so the failure alone proves nothing about the form. The
  // exact message does, and rewording it breaks this test.
  EXPECT_EQ(checked.error(), "the signature was made with another key");
}

}  // namespace
