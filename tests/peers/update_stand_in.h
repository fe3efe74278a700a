#pragma once
// The update service's stand-in (update_service.py) as a test fixture part, the stand-in
// installer it serves, and a minisign signing key to sign what it serves.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "port/process.h"
#include "support/temp_dir.h"

namespace testing_peers {

// The stand-in installer: a script that writes its arguments, one a line, to
// "<its path>.args".
std::filesystem::path stand_in_installer();

// An Ed25519 key pair in minisign's forms.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // Base64 of the minisign public-key file.
  std::string public_key_b64() const;
  // Base64 of a minisign signature file over the bytes; `prehashed` signs their BLAKE2b-512.
  std::string sign_b64(std::string_view bytes, bool prehashed = true,
                       std::string_view trusted_comment = "timestamp:0") const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

class UpdateServiceStandIn {
 public:
  UpdateServiceStandIn();
  ~UpdateServiceStandIn();
  UpdateServiceStandIn(const UpdateServiceStandIn&) = delete;
  UpdateServiceStandIn& operator=(const UpdateServiceStandIn&) = delete;

  std::string base_url() const;
  // The endpoint with its placeholders, as the configuration holds one.
  std::string endpoint() const;
  // The path the endpoint names for this build's platform.
  static std::string release_path();

  // Scripts one path (see the script's rules), keeping the others.
  void set_route(const std::string& path, const base::Json& rule);
  // Serves `bytes` at "/files/installer" with `extra` rules (status, delay_ms, truncate,
  // bearer ...); returns its address.
  std::string serve_installer(std::string_view bytes, const base::Json& extra = base::Json::object());
  // Serves the release record at the endpoint's path.
  void serve_release(const base::Json& record, const base::Json& extra = base::Json::object());

  // The requests received so far, oldest first: {method, path, headers}.
  std::vector<base::Json> requests() const;

 private:
  testing_support::TempDir folder_;
  base::Json routes_ = base::Json::object();
  std::optional<port::Child> server_;
  std::uint16_t port_ = 0;
};

}  // namespace testing_peers
