// Credentials in the desktop's Secret Service (libsecret): one item per entry, found by
// its service and key attributes, the blob stored as a binary secret.
//
// Threads: any thread; each call waits for the service on its own main context.
#include "port/credentials.h"

#include <libsecret/secret.h>

namespace port {
namespace {

// With SECRET_SCHEMA_NONE the schema name takes part in matching as well, so changing it or an
// attribute name would leave items already stored unfound. The entry with the null name ends the
// attribute list.
const SecretSchema& credential_schema() {
  static const SecretSchema schema = {"org.orvantide.desktop.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return schema;
}

// The service's error as the kind callers tell apart; the error is released.
CredentialError error_kind(GError* error) {
  CredentialError kind = CredentialError::platform_failure;
  // Only a locked store is told apart; every other error stays platform_failure.
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) kind = CredentialError::no_storage_access;
  g_error_free(error);
  return kind;
}

}  // namespace

CredentialRead read_credential(const CredentialEntry& entry) {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(&credential_schema(), nullptr, &error, "service",
                                                          entry.service.c_str(), "key", entry.user.c_str(), nullptr);
  // A null value comes back both on failure and when no item matches, so the error has to be
  // looked at first.
  if (error) return {error_kind(error), {}};
  if (!value) return {CredentialError::no_entry, {}};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // The bytes belong to `value`, so they are copied before the unref. Copying by length keeps zero
  // bytes inside the blob.
  CredentialRead read{std::nullopt, std::string(bytes ? bytes : "", bytes ? length : 0)};
  secret_value_unref(value);
  return read;
}

std::optional<CredentialError> write_credential(const CredentialEntry& entry, const std::string& blob) {
  SecretValue* value = secret_value_new(blob.data(), static_cast<gssize>(blob.size()), "application/octet-stream");
  // The label is only for display and plays no part in lookups: comment "Token" with user "ann"
  // gives "Token (ann)".
  std::string label = entry.comment.empty() ? entry.target_name : entry.comment + " (" + entry.user + ")";
  GError* error = nullptr;
  // An item with the same service and key is updated, not doubled. The trailing nullptr ends the
  // attribute pairs and must stay.
  gboolean stored =
      secret_password_store_binary_sync(&credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                        &error, "service", entry.service.c_str(), "key", entry.user.c_str(), nullptr);
  // Released before the checks below, so that each return path has let go of it.
  secret_value_unref(value);
  if (error) return error_kind(error);
  if (!stored) return CredentialError::platform_failure;
  return std::nullopt;
}

std::optional<CredentialError> delete_credential(const CredentialEntry& entry) {
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(&credential_schema(), nullptr, &error, "service", entry.service.c_str(),
                                                "key", entry.user.c_str(), nullptr);
  if (error) return error_kind(error);
  // Nothing removed and no error set means that no item matched.
  if (!removed) return CredentialError::no_entry;
  return std::nullopt;
}

}  // namespace port
