/*
 * Tests the configure step's check of the update public key, and the key this build carries. A
 * fresh Ed25519 key is wrapped in a minisign file, encoded as base64 once more and handed to the
 * CMake script, whose exit code is the verdict. The refused texts each depart from that form in
 * one way, such as padding, algorithm, key length or number of lines.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "base/crypto.h"
#include "config/deployment.h"

namespace {

// The raw 32-byte public key of a fresh Ed25519 pair.
std::string fresh_ed25519_public_key() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  EXPECT_NE(key, nullptr);
  std::string raw(32, '\0');
  std::size_t length = raw.size();
  // The length goes in as the size of the buffer, which has to hold the 32 bytes of the key.
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length), 1);
  EVP_PKEY_free(key);
  return raw;
}

// A minisign public-key file: the comment line, then base64 of "Ed" + key id + key.
std::string minisign_file(const std::string& algorithm, const std::string& key, const std::string& comment) {
  // These bytes read as a little-endian number give the 0807060504030201 of the comment line. With
  // the 2-byte algorithm and a 32-byte key they make 42 bytes, or 56 base64 characters without
  // padding.
  const std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";
  return comment + "\n" + base::base64_encode(algorithm + key_id + key) + "\n";
}

// Runs the configure step's check on `text`; true when it accepts.
bool configure_accepts(const std::string& text) {
  // The single quotes carry spaces and newlines through the shell unchanged, so the text itself
  // must not contain one.
  const std::string command = std::string("'") + OV_CMAKE_COMMAND + "' '-DOV_UPDATE_PUBLIC_KEY=" + text + "' -P '" +
                              OV_SOURCE_DIR + "/src/config/update_key_check.cmake' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // A check that could not run at all would also count as a refusal; the keys that have to be
  // accepted rule that out.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(UpdateKeyCheck, ConfigureAcceptsMinisignKeysAndRefusesOtherForms) {
  const std::string key = fresh_ed25519_public_key();
  const std::string comment = "untrusted comment: minisign public key 0807060504030201";
  EXPECT_TRUE(configure_accepts(base::base64_encode(minisign_file("Ed", key, comment))));
  EXPECT_TRUE(configure_accepts(base::base64_encode(minisign_file("Ed", fresh_ed25519_public_key(), comment))));

  // The file has 55 + 1 + 56 + 1 = 113 bytes, so its base64 has 152 characters and ends in one
  // "=". Cutting it to 151 removes just that padding.
  const std::string file = minisign_file("Ed", key, comment);
  const struct {
    const char* why;
    std::string text;
  } refused[] = {
      {"not base64", "not base64!"},
      {"unpadded", base::base64_encode(file).substr(0, 151)},
      {"the file itself, not its base64", file},
      {"no untrusted comment", base::base64_encode(minisign_file("Ed", key, "trusted comment: x"))},
      {"one line only", base::base64_encode(comment + "\n")},
      {"another algorithm", base::base64_encode(minisign_file("ED", key, comment))},
      {"a short key", base::base64_encode(minisign_file("Ed", key.substr(0, 31), comment))},
      {"a third line", base::base64_encode(file + "extra\n")},
      {"a comment of another length", base::base64_encode(minisign_file("Ed", key, "untrusted comment: my key"))},
      {"empty", ""},
  };
  for (const auto& c : refused) EXPECT_FALSE(configure_accepts(c.text)) << c.why;
}

TEST(UpdateKeyCheck, BuildCarriesTheConfiguredKeyAsTheBase64OfATwoLineFile) {
  EXPECT_EQ(config::kUpdatePublicKey.size(), 152u);
  auto file = base::base64_decode(config::kUpdatePublicKey);
  ASSERT_TRUE(file);
  const auto line_end = file->find('\n');
  ASSERT_NE(line_end, std::string::npos);
  EXPECT_EQ(file->rfind("untrusted comment: ", 0), 0u);
  // Takes the second line without its newline: in a file of 113 bytes whose first line ends at 55,
  // the text starts at 56 and is 113 - 55 - 2 = 56 characters long.
  auto key = base::base64_decode(file->substr(line_end + 1, file->size() - line_end - 2));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 42u);
  EXPECT_EQ(key->substr(0, 2), "Ed");
}

}  // namespace
