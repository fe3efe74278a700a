#pragma once
// The store entry of one key, and the names the system credential manager knows it by.
#include <string>
#include <string_view>
#include <variant>

#include "port/credentials.h"

namespace secure {

// Generic credentials of the system credential manager (CRED_TYPE_GENERIC).
inline constexpr int kCredentialType = 1;
// Kept on this machine only (CRED_PERSIST_LOCAL_MACHINE), not with a roaming profile:
// sign-in secrets stay where they were made.
inline constexpr int kCredentialPersist = 2;
inline constexpr std::string_view kCredentialComment = "Orvantide desktop sign-in data";

// The store's limits on names, in bytes.
inline constexpr std::size_t kUserNameMaxBytes = 513;
inline constexpr std::size_t kTargetNameMaxBytes = 32767;
inline constexpr std::size_t kCommentMaxBytes = 256;

// The entry of `key` under `service` (the application identifier): user = the key,
// target name = "<key>.<service>". too_long when a name exceeds the store's limits,
// other when the service or key is empty.
std::variant<port::CredentialEntry, port::CredentialError> stored_entry(std::string_view service, std::string_view key);

}  // namespace secure
