// Headless toasts, credential store and user-presence verifier: each records what it was
// asked (never a secret) and answers as the script says.
#include "port/consent.h"
#include "port/credentials.h"
#include "port/headless/desktop.h"
#include "port/toast.h"

namespace port::headless {
namespace {

// The scripted error of a credential operation, and its effect line.
std::optional<CredentialError> credential_call_locked(Desktop& d, const std::string& operation,
                                                      const CredentialEntry& entry) {
  // Recorded before the script is asked, so a call that is made to fail leaves its line too.
  record_locked(d, operation + " " + entry.service + " " + entry.user);
  auto scripted = d.script.credential_errors.find(operation);
  if (scripted != d.script.credential_errors.end()) return scripted->second;
  return std::nullopt;
}

}  // namespace

std::vector<Toast> toasts() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  std::vector<Toast> shown;
  for (const auto& [toast, activated] : d.toasts) shown.push_back(toast);
  return shown;
}

// The callback is copied under the lock and called after its release, so it may itself call port
// functions. A toast shown with an empty callback still gives true; with two toasts shown, index 2
// gives false.
bool activate_toast(std::size_t index, const std::string& arguments) {
  ToastActivated activated;
  {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (index >= d.toasts.size()) return false;
    activated = d.toasts[index].second;
  }
  if (activated) activated(arguments);
  return true;
}

// Reads the map directly, past the script and the effects, so a test can check what is stored even
// while read_credential is scripted to fail.
std::optional<std::string> stored_credential(const std::string& service, const std::string& user) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  auto found = d.credentials.find({service, user});
  if (found == d.credentials.end()) return std::nullopt;
  return found->second;
}

// Replaces what the entry held and adds no line to the effects.
void plant_credential(const std::string& service, const std::string& user, std::string blob) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.credentials[{service, user}] = std::move(blob);
}

}  // namespace port::headless

namespace port {

using headless::desktop;
using headless::Desktop;

bool desktop_opens_toast_launch() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.script.desktop_opens_toast_launch;
}

base::Result<void> show_toast(const Toast& toast, ToastActivated activated) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  // A scripted failure returns before anything is recorded or kept, so the indexes of
  // activate_toast count just the toasts that were shown.
  if (auto failure = headless::scripted_failure_locked(d, "show_toast")) return base::fail(*failure);
  headless::record_locked(d, "show_toast " + toast.tag);
  // Appended even when the tag was used before: two toasts with one tag stay two entries, each
  // with its own callback.
  d.toasts.emplace_back(toast, std::move(activated));
  return base::ok();
}

CredentialRead read_credential(const CredentialEntry& entry) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  // A scripted error wins over the stored value, which stays in place and can be read once the
  // script changes.
  if (auto error = headless::credential_call_locked(d, "read_credential", entry)) return {error, {}};
  auto found = d.credentials.find({entry.service, entry.user});
  if (found == d.credentials.end()) return {CredentialError::no_entry, {}};
  return {std::nullopt, found->second};
}

std::optional<CredentialError> write_credential(const CredentialEntry& entry, const std::string& blob) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto error = headless::credential_call_locked(d, "write_credential", entry)) return error;
  // The record above has already woken waiters, but the lock is held until return, so they can't
  // see the line without the new blob.
  d.credentials[{entry.service, entry.user}] = blob;
  return std::nullopt;
}

std::optional<CredentialError> delete_credential(const CredentialEntry& entry) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto error = headless::credential_call_locked(d, "delete_credential", entry)) return error;
  // erase gives the number removed, 0 or 1 for a map; a second delete of the same entry therefore
  // answers no_entry.
  if (d.credentials.erase({entry.service, entry.user}) == 0) return CredentialError::no_entry;
  return std::nullopt;
}

base::Result<std::int32_t> check_consent_availability() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  headless::record_locked(d, "check_consent_availability");
  // An empty script value means the question itself failed; a value such as 2 is a successful
  // answer for the caller to map.
  if (!d.script.consent_availability) return base::fail("the verifier could not be asked");
  return *d.script.consent_availability;
}

// Answers at once from the script, with no prompt and no wait; the default script gives `answered`
// with 0, verified. The window id goes into the effect line and is not looked up.
ConsentVerification request_consent_verification(WindowId window, const std::string& message) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  headless::record_locked(d, "request_consent_verification " + std::to_string(window) + " " + message);
  return d.script.consent_verification;
}

}  // namespace port
