/*
 * Reads, writes and deletes one secret per key in the platform's credential store. Each task opens
 * the entry, calls the store, and ends in one of two ways: a failure is recorded and its code
 * returned, or the ready flag, if the Keychain carries one, is raised, which writes the ready
 * record once. The records name the operation, code and backend but never the key or the value.
 */
#include "secure/keychain.h"

#include <variant>

#include "diagnostics/writer.h"
#include "secure/stored_entry.h"
#include "secure/value_codec.h"

namespace secure {
namespace {

using port::CredentialError;

// Opens the key's entry; a failure is recorded with op "open".
base::Result<port::CredentialEntry> keychain_open_entry(const Keychain& keychain, std::string_view key) {
  auto entry = stored_entry(keychain.service, key);
  if (auto* error = std::get_if<CredentialError>(&entry)) {
    return base::fail(record_keychain_failure("open", keychain_error_code(*error)));
  }
  return std::get<port::CredentialEntry>(std::move(entry));
}

void mark_ready(const Keychain& keychain) {
  if (keychain.ready) record_keychain_ready(*keychain.ready);
}

}  // namespace

std::atomic<bool>& process_ready_flag() {
  static std::atomic<bool> ready{false};
  return ready;
}

std::string_view keychain_error_code(CredentialError error) {
  switch (error) {
    case CredentialError::platform_failure:
      return "unavailable";
    case CredentialError::no_storage_access:
      return "locked";
    // Comes only from opening or writing, since reading and deleting treat a missing entry as a
    // normal outcome.
    case CredentialError::no_entry:
      return kFailed;
    case CredentialError::bad_encoding:
      return "bad_encoding";
    case CredentialError::too_long:
      return kTooLong;
    case CredentialError::other:
      return kFailed;
  }
  return kFailed;
}

std::string record_keychain_failure(std::string_view op, std::string_view code) {
  base::Json fields = base::Json::object();
  fields["op"] = std::string(op);
  fields["code"] = std::string(code);
  fields["backend"] = std::string(kBackend);
  diagnostics::record(kKeychainFailedRecord, std::move(fields));
  return std::string(code);
}

void record_keychain_ready(std::atomic<bool>& ready) {
  // exchange sets the flag and returns its old value in one step, so of several threads finishing
  // together exactly one writes the record.
  if (ready.exchange(true)) return;
  diagnostics::record(kKeychainReadyRecord, {{"backend", std::string(kBackend)}});
}

base::Result<std::optional<std::string>> keychain_get_task(const Keychain& keychain, std::string_view key) {
  auto entry = keychain_open_entry(keychain, key);
  if (!entry) return base::fail(entry.error());
  port::CredentialRead read = port::read_credential(*entry);
  // A missing entry still proves that the store answered, so it counts as ready and gives an empty
  // optional, not a failure.
  if (read.error == CredentialError::no_entry) {
    mark_ready(keychain);
    return std::optional<std::string>();
  }
  if (read.error) return base::fail(record_keychain_failure("get", keychain_error_code(*read.error)));
  auto text = decode_stored_value(read.blob);
  if (!text) return base::fail(record_keychain_failure("get", keychain_error_code(CredentialError::bad_encoding)));
  mark_ready(keychain);
  return std::optional<std::string>(std::move(*text));
}

base::Result<void> keychain_set_task(const Keychain& keychain, std::string_view key, const std::string& value) {
  auto entry = keychain_open_entry(keychain, key);
  if (!entry) return base::fail(entry.error());
  // Encoding comes before the write, so a value it refuses leaves an earlier entry untouched. Any
  // refusal is reported as too_long.
  auto blob = encode_stored_value(value);
  if (!blob) return base::fail(record_keychain_failure("set", keychain_error_code(CredentialError::too_long)));
  if (auto error = port::write_credential(*entry, *blob)) {
    return base::fail(record_keychain_failure("set", keychain_error_code(*error)));
  }
  mark_ready(keychain);
  return base::ok();
}

base::Result<void> keychain_delete_task(const Keychain& keychain, std::string_view key) {
  auto entry = keychain_open_entry(keychain, key);
  if (!entry) return base::fail(entry.error());
  auto error = port::delete_credential(*entry);
  // A missing entry is already the wanted state, so deleting the same key twice succeeds both
  // times.
  if (error && *error != CredentialError::no_entry) {
    return base::fail(record_keychain_failure("delete", keychain_error_code(*error)));
  }
  mark_ready(keychain);
  return base::ok();
}

// keychain_set_task does not call this, so the limit holds only where the caller checks first.
// size() counts bytes, not characters, and a value of exactly the limit passes.
base::Result<void> check_value_size(const std::string& value) {
  if (value.size() > kValueMaxBytes) return base::fail(record_keychain_failure("set", kTooLong));
  return base::ok();
}

}  // namespace secure
