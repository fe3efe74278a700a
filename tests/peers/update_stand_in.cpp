/*
 * Makes signed update material and serves it over local HTTP for tests. Signing builds minisign
 * text files in memory from a fresh Ed25519 key and wraps each whole file in a further layer of
 * base64. Serving works through a temporary folder: a route change rewrites routes.json, whose
 * path the Python child was started with, and the requests are read back from requests.jsonl. A
 * release record that names the installer's address needs serve_installer called first, since that
 * returns it.
 */
#include "peers/update_stand_in.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "base/crypto.h"
#include "base/files.h"
#include "peers/runtime_stand_in.h"
#include "updater/release.h"

namespace testing_peers {

std::filesystem::path stand_in_installer() { return std::filesystem::path(OV_PEERS_DIR) / "update-installer"; }

// Defined here so that the header needs no OpenSSL. The unique_ptr can delete only a complete
// type, so the destructor must stay in this file too.
struct SigningKey::Key {
  EVP_PKEY* pkey = nullptr;
  // Eight bytes, the width of a minisign key id; the public key and the signatures must carry the
  // same one.
  std::string key_id = "k3yid-01";
};

SigningKey::SigningKey() : key_(std::make_unique<Key>()) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key_->pkey) != 1) {
    throw std::runtime_error("no Ed25519 key");
  }
  EVP_PKEY_CTX_free(context);
}

SigningKey::~SigningKey() { EVP_PKEY_free(key_->pkey); }

std::string SigningKey::public_key_b64() const {
  unsigned char raw[32];
  std::size_t size = sizeof raw;
  EVP_PKEY_get_raw_public_key(key_->pkey, raw, &size);
  // 2 + 8 + 32 bytes, 42 in all, which make 56 characters of base64.
  std::string line = base::base64_encode("Ed" + key_->key_id + std::string(reinterpret_cast<char*>(raw), size));
  return base::base64_encode("untrusted comment: minisign public key\n" + line + "\n");
}

namespace {

std::string ed25519_sign(EVP_PKEY* key, std::string_view message) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char signature[64];
  std::size_t size = sizeof signature;
  // Ed25519 does its own hashing, so the digest argument must be null and the message goes in as
  // one piece.
  if (EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    throw std::runtime_error("Ed25519 signing failed");
  }
  EVP_MD_CTX_free(context);
  return std::string(reinterpret_cast<char*>(signature), size);
}

}  // namespace

std::string SigningKey::sign_b64(std::string_view bytes, bool prehashed, std::string_view trusted_comment) const {
  std::string message(bytes);
  if (prehashed) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_blake2b512(), nullptr);
    message.assign(reinterpret_cast<char*>(digest), size);
  }
  std::string signature = ed25519_sign(key_->pkey, message);
  // The second signature covers the first one's 64 bytes followed by the trusted comment, which
  // ties that comment to this signature.
  std::string global = ed25519_sign(key_->pkey, signature + std::string(trusted_comment));
  // "ED" marks a signature over the digest, "Ed" one over the bytes themselves.
  std::string file = "untrusted comment: signature from minisign secret key\n" +
                     base::base64_encode((prehashed ? "ED" : "Ed") + key_->key_id + signature) + "\n" +
                     "trusted comment: " + std::string(trusted_comment) + "\n" + base::base64_encode(global) + "\n";
  return base::base64_encode(file);
}

UpdateServiceStandIn::UpdateServiceStandIn() {
  // The child is given this path next, so the file must already exist, holding an empty object.
  write_json_file(folder_ / "routes.json", routes_);
  auto started = start_server_script("update_service.py", folder_ / "routes.json", folder_ / "requests.jsonl");
  server_ = started.child;
  port_ = started.port;
}

UpdateServiceStandIn::~UpdateServiceStandIn() {
  // Ended and waited for here, before the members, folder_ among them, are destroyed.
  if (server_) {
    (void)port::kill_child(*server_);
    (void)port::wait_exit(*server_);
  }
}

std::string UpdateServiceStandIn::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string UpdateServiceStandIn::endpoint() const { return base_url() + "/desktop/latest-{{target}}-{{arch}}.json"; }

std::string UpdateServiceStandIn::release_path() {
  auto target = updater::this_update_target();
  return "/desktop/latest-" + target.target + "-" + target.arch + ".json";
}

void UpdateServiceStandIn::set_route(const std::string& path, const base::Json& rule) {
  routes_[path] = rule;
  write_json_file(folder_ / "routes.json", routes_);
}

std::string UpdateServiceStandIn::serve_installer(std::string_view bytes, const base::Json& extra) {
  auto file = folder_ / "installer.bin";
  auto written = base::replace_file(file, folder_ / "installer.part", bytes);
  if (!written) throw std::runtime_error("could not write the installer: " + written.error());
  base::Json rule = extra;
  // Set after the copy, so a "file" in `extra` is overwritten.
  rule["file"] = file.string();
  set_route("/files/installer", rule);
  return base_url() + "/files/installer";
}

void UpdateServiceStandIn::serve_release(const base::Json& record, const base::Json& extra) {
  base::Json rule = extra;
  rule["body_json"] = record;
  set_route(release_path(), rule);
}

std::vector<base::Json> UpdateServiceStandIn::requests() const { return read_json_lines(folder_ / "requests.jsonl"); }

}  // namespace testing_peers
