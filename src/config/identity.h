#pragma once
// The program's names: the identity values at the top of the compiled-in configuration and
// the package identity beside it, with the version parsed.
#include <optional>
#include <string>
#include <string_view>

#include "config/semantic_version.h"

namespace config {

inline constexpr std::string_view kProductName = "Orvantide";
inline constexpr std::string_view kDescription =
    "Orvantide desktop \xE2\x80\x94 the dashboard and a supervised local zyt in one window";
inline constexpr std::string_view kPackageName = "orvantide-desktop";

// The identity values of the configuration.
struct IdentityValues {
  std::optional<std::string> product_name;
  std::optional<std::string> version;  // the version text
  std::string identifier;              // the application identifier
  std::optional<std::string> main_binary_name;
  std::optional<std::string> schema;
  bool operator==(const IdentityValues&) const = default;
};

// The package identity.
struct AppIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string_view description;   // constant text of the program
  std::string_view package_name;  // constant text of the program
  bool operator==(const AppIdentity&) const = default;
};

// "Orvantide", the build's version text and the application identifier.
IdentityValues build_identity_values();

// The package identity with `version_text` parsed; fails when it is not a semantic version.
base::Result<AppIdentity> build_app_identity(std::string_view version_text);

}  // namespace config
