#pragma once
// The desktop's credential store: one secret per entry, found by the entry's service and
// user. The blob is stored as given; what it encodes is the caller's.
//
// Threads: any thread; every call may block on the store (run them off the UI thread).
#include <optional>
#include <string>

namespace port {

// The store errors callers tell apart.
enum class CredentialError {
  platform_failure,   // the store failed
  no_storage_access,  // no session or keyring to store into (locked, logged off)
  no_entry,           // nothing stored under the entry
  bad_encoding,       // what is stored can't be read as a blob
  too_long,           // the value or a name exceeds the store's limits
  other,
};

struct CredentialEntry {
  std::string service;  // the application identifier
  std::string user;     // the key
  // For stores that name entries by one text (the system credential manager): the target
  // name, its persistence and the entry's comment.
  std::string target_name;
  int persist = 0;
  std::string comment;
};

struct CredentialRead {
  std::optional<CredentialError> error;
  std::string blob;  // when there is no error
};

CredentialRead read_credential(const CredentialEntry& entry);
// Replaces whatever the entry held.
std::optional<CredentialError> write_credential(const CredentialEntry& entry, const std::string& blob);
// no_entry when there was nothing to delete.
std::optional<CredentialError> delete_credential(const CredentialEntry& entry);

}  // namespace port
