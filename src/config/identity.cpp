/*
 * Fills the two identity records from named constants; only the package identity can fail, because
 * it alone parses its version text.
 */
#include "config/identity.h"

#include "config/deployment.h"

namespace config {

IdentityValues build_identity_values() {
  IdentityValues values;
  values.product_name = std::string(kProductName);
  values.version = std::string(kVersionText);
  values.identifier = std::string(kAppIdentifier);
  return values;
}

base::Result<AppIdentity> build_app_identity(std::string_view version_text) {
  auto version = parse_semantic_version(version_text);
  // A parse error passes on unchanged, and no partial identity is returned.
  if (!version) return base::fail(version.error());
  return AppIdentity{std::string(kProductName), std::move(*version), "", kDescription, kPackageName};
}

}  // namespace config
