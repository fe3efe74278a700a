#pragma once
// The application identifier names the program's folder under the user's local
// application data, which holds the diagnostics folder. The configuration owns it; the
// journal keeps this copy until it can take the configuration's constant.
#include <string_view>

namespace diagnostics {

inline constexpr std::string_view kAppIdentifier = "com.orvantide.orvantide.desktop";

}  // namespace diagnostics
