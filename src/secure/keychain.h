#pragma once
// The secure store's three commands after their caller and key were admitted: reading,
// writing and deleting one key's secret, with the failure codes and records they give.
// A secret never reaches a record, the console or a file of the shell.
//
// Threads: the *_task functions block on the store; run them on the blocking pool.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "port/credentials.h"

namespace secure {

inline constexpr const char* kKeychainFailedRecord = "keychain.failed";
inline constexpr const char* kKeychainReadyRecord = "keychain.ready";
inline constexpr std::string_view kBackend = "credential_manager";
inline constexpr std::string_view kTooLong = "too_long";
inline constexpr std::string_view kFailed = "failed";

// Where the commands store: the service of every entry (the application identifier),
// and the flag that lets `keychain.ready` be written once.
struct Keychain {
  std::string service;
  std::atomic<bool>* ready = nullptr;
};

// The process's flag for `keychain.ready`.
std::atomic<bool>& process_ready_flag();

// The failure code of a store error: "unavailable", "locked", "failed", "bad_encoding",
// "too_long".
std::string_view keychain_error_code(port::CredentialError error);

// Records `keychain.failed` {op, code, backend} and gives the code back.
std::string record_keychain_failure(std::string_view op, std::string_view code);

// Records `keychain.ready` {backend} the first time for this flag; later calls do nothing.
void record_keychain_ready(std::atomic<bool>& ready);

// The stored text, none when the key has no entry, or the failure code.
base::Result<std::optional<std::string>> keychain_get_task(const Keychain& keychain, std::string_view key);
// Stores the value (replacing an earlier one), or the failure code.
base::Result<void> keychain_set_task(const Keychain& keychain, std::string_view key, const std::string& value);
// Deletes the key's entry; no entry is not a failure.
base::Result<void> keychain_delete_task(const Keychain& keychain, std::string_view key);

// The shell's own size check before the store: "too_long" (recorded) for a value of
// more than 8192 UTF-8 bytes.
base::Result<void> check_value_size(const std::string& value);

}  // namespace secure
