/*
 * Verifies a minisign signature with OpenSSL's Ed25519. The key and the signature each arrive as
 * base64 of a whole text file whose inner lines are base64 again, so both are decoded twice.
 * verify_update_signature reads the key, matches the key ids, checks the signature over the
 * installer's bytes or their hash, then checks the second signature over the trusted comment.
 * Success is returned only after both signatures hold; every earlier exit carries a reason.
 */
#include "updater/signature.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "base/crypto.h"

namespace updater {
namespace {

constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Blank lines are kept, because callers pick lines by position, and a final line break adds no
// extra line. The views point into the text, so the decoded file must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct PublicKey {
  std::string key_id;
  std::string key;
};

base::Result<PublicKey> read_public_key(std::string_view pubkey_b64) {
  auto file = base::base64_decode(pubkey_b64);
  if (!file) return base::fail("the update key is not base64");
  auto lines = lines_of(*file);
  if (lines.size() < 2 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix) {
    return base::fail("the update key is not a minisign public key");
  }
  auto raw = base::base64_decode(lines[1]);
  // The decoded line is 42 bytes: the two letters "Ed", 8 of key id and 32 of key. The exact size
  // check makes the fixed cuts below valid.
  if (!raw || raw->size() != 2 + kKeyIdSize + kPublicKeySize || raw->substr(0, 2) != "Ed") {
    return base::fail("the update key is not an Ed25519 minisign key");
  }
  return PublicKey{raw->substr(2, kKeyIdSize), raw->substr(2 + kKeyIdSize)};
}

// False covers both a signature that does not match and any OpenSSL failure, so an error never
// counts as a match.
bool ed25519_holds(const std::string& key, std::string_view message, std::string_view signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL then takes the message in one
  // call, not in pieces.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 because OpenSSL can also return a negative number for an error, which would
  // otherwise read as true.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

base::Result<std::string> blake2b512(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_blake2b512(), nullptr) != 1) {
    return base::fail("BLAKE2b-512 is not available");
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

base::Result<void> verify_update_signature(std::string_view pubkey_b64, std::string_view signature_b64,
                                           std::string_view bytes) {
  auto key = read_public_key(pubkey_b64);
  if (!key) return base::fail(key.error());
  auto file = base::base64_decode(signature_b64);
  if (!file) return base::fail("the signature is not base64");
  auto lines = lines_of(*file);
  if (lines.size() < 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    return base::fail("the signature is not a minisign signature");
  }
  auto raw = base::base64_decode(lines[1]);
  // 74 bytes are expected: 2 of algorithm, 8 of key id, 64 of signature.
  if (!raw || raw->size() != 2 + kKeyIdSize + kSignatureSize) return base::fail("the signature has the wrong size");
  std::string algorithm = raw->substr(0, 2);
  // Case matters here: "Ed" signs the bytes themselves, "ED" their 64-byte BLAKE2b-512 digest.
  if (algorithm != "Ed" && algorithm != "ED") return base::fail("the signature is not Ed25519");
  if (raw->substr(2, kKeyIdSize) != key->key_id) return base::fail("the signature was made with another key");
  std::string signature = raw->substr(2 + kKeyIdSize);
  if (algorithm == "ED") {
    auto hashed = blake2b512(bytes);
    if (!hashed) return base::fail(hashed.error());
    if (!ed25519_holds(key->key, *hashed, signature)) return base::fail("the signature does not match");
  } else if (!ed25519_holds(key->key, bytes, signature)) {
    return base::fail("the signature does not match");
  }
  // The trusted comment is signed too, together with the signature it belongs to.
  auto global = base::base64_decode(lines[3]);
  if (!global || global->size() != kSignatureSize) return base::fail("the signature's comment signature is malformed");
  // The signed message is the 64 raw signature bytes, without algorithm and key id, followed by
  // the comment's text without its prefix. Changing either part breaks this check.
  std::string comment = signature + std::string(lines[2].substr(kTrustedPrefix.size()));
  if (!ed25519_holds(key->key, comment, *global)) return base::fail("the signature's trusted comment does not match");
  return base::ok();
}

}  // namespace updater
