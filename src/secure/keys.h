#pragma once
// Who may use the secure store and under which names: the dashboard's window only, and
// only the four keys of its sign-in secrets.
#include <array>
#include <string_view>

#include "base/result.h"

namespace secure {

inline constexpr std::array<std::string_view, 4> kSecureKeys = {
    "orvantide.auth.token.v1",
    "orvantide.auth.account.v1",
    "quorlets.appSession.v1",
    "quorlets.pendingInvite.v1",
};

inline constexpr std::string_view kAppWindowLabel = "main";
inline constexpr std::string_view kRefused = "refused";

// "refused": the answer to a caller or key the store does not serve.
std::string refused_error();

// Ok only for the window "main" and one of the four keys, both compared byte for byte.
base::Result<void> check_keychain_access(std::string_view label, std::string_view key);

}  // namespace secure
