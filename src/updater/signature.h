#pragma once
// The check that a downloaded installer was signed by the maker: a minisign signature
// (Ed25519) under the configured minisign public key.
#include <string>
#include <string_view>

#include "base/result.h"

namespace updater {

// True when `signature_b64` (base64 of a minisign signature file) signs `bytes` under
// `pubkey_b64` (base64 of a minisign public-key file): the key ids agree, the signature
// over the bytes (or, for the prehashed form, over their BLAKE2b-512) holds, and so does
// the global signature over the trusted comment. Otherwise the reason.
base::Result<void> verify_update_signature(std::string_view pubkey_b64, std::string_view signature_b64,
                                           std::string_view bytes);

}  // namespace updater
