/*
 * Checks one incoming call against the list of things its command declares and collects the
 * results in a CommandCall. decode_call walks the list in order, fetching shared state through
 * look_up_state and arguments through decode_argument, and stops at the first item that fails. The
 * accessors at the end then read the collected arguments without checking again, so a command may
 * ask only for keys it declared, and with the type it declared.
 */
#include "main/command_call.h"

#include <limits>

#include "framework/state.h"
#include "main/json_messages.h"
#include "main/links.h"
#include "main/page_store.h"
#include "main/window_picker_shortcut.h"
#include "save_out/state.h"
#include "share_in/inbox.h"
#include "zyt/state.h"

namespace shell {
namespace {

// Stores the state in the call's own slot, so the call shares ownership and the object stays alive
// while the command runs. False means that the application has no such state.
template <class T>
bool look_up(const framework::App& app, std::shared_ptr<T>& slot) {
  slot = framework::state<T>(app);
  return slot != nullptr;
}

bool look_up_state(CommandCall& call, StateKey key) {
  switch (key) {
    case StateKey::zyt: return look_up(call.app, call.zyt);
    case StateKey::paths: return look_up(call.app, call.paths);
    case StateKey::pending: return look_up(call.app, call.pending);
    case StateKey::prefs: return look_up(call.app, call.prefs);
    case StateKey::shortcut: return look_up(call.app, call.shortcut);
    case StateKey::saved: return look_up(call.app, call.saved);
    case StateKey::inbox: return look_up(call.app, call.inbox);
    case StateKey::store: return look_up(call.app, call.store);
  }
  return false;
}

// The value checked against its declared type; the error is the reader's message.
base::Result<void> check_value(const base::Json& value, ArgumentType type, CommandCall& call) {
  switch (type) {
    case ArgumentType::text:
    case ArgumentType::optional_text:
      if (value.is_string()) return base::ok();
      return base::fail(invalid_type(value, "a string"));
    case ArgumentType::boolean:
      if (value.is_boolean()) return base::ok();
      return base::fail(invalid_type(value, "a boolean"));
    case ArgumentType::u32:
      // Range and type errors get different texts. 4294967295 passes; 4294967296 and -1 are
      // integers outside the range and count as invalid values; 1.5 isn't an integer at all and
      // counts as an invalid type.
      if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) return base::ok();
        return base::fail(invalid_value(value, "u32"));
      }
      if (value.is_number_integer()) return base::fail(invalid_value(value, "u32"));
      return base::fail(invalid_type(value, "u32"));
    case ArgumentType::text_list:
      if (!value.is_array()) return base::fail(invalid_type(value, "a sequence"));
      // The first item that isn't a string is the one reported, not the list as a whole. An empty
      // list passes.
      for (const auto& item : value) {
        if (!item.is_string()) return base::fail(invalid_type(item, "a string"));
      }
      return base::ok();
    case ArgumentType::any_value: return base::ok();
    // Checking this type means decoding it, so the decoded patch is kept in the call and the
    // command needn't parse the JSON again.
    case ArgumentType::prefs_patch: {
      auto patch = decode_prefs_patch(value);
      if (!patch) return base::fail(patch.error());
      call.patch = *patch;
      return base::ok();
    }
    case ArgumentType::note_request:
      // Only the outer shape is checked here; wrong or missing fields inside are left for the
      // command to find.
      if (value.is_object() || value.is_array()) return base::ok();
      return base::fail(invalid_type(value, "struct NoteRequest"));
  }
  return base::fail("unknown argument type");
}

base::Result<void> decode_argument(const framework::Invoke& invoke, const Declaration& declared, CommandCall& call) {
  std::string key(declared.key);
  const base::Json* payload = std::get_if<base::Json>(&invoke.payload);
  // This test comes before the one for optional arguments, so a bytes payload is refused even if
  // the only declared argument could have been left out.
  if (!payload) {
    return base::fail("command " + invoke.command + " expected a value for key " + key +
                      " but the IPC call used a bytes payload");
  }
  // A payload that is JSON but not an object leaves this null, and so is treated like an object
  // without the key.
  const base::Json* value = nullptr;
  if (payload->is_object()) {
    auto found = payload->find(key);
    if (found != payload->end()) value = &*found;
  }
  // Nothing is stored for a missing or null optional text, which is how optional_text later knows
  // to return none. A present value of another type, such as 5, goes on to check_value and is
  // refused.
  if (declared.type == ArgumentType::optional_text && (!value || value->is_null())) return base::ok();
  if (!value) return base::fail("command " + invoke.command + " missing required key " + key);
  if (auto checked = check_value(*value, declared.type, call); !checked) return checked;
  call.arguments[key] = *value;
  return base::ok();
}

}  // namespace

std::string_view state_key_text(StateKey key) {
  switch (key) {
    case StateKey::zyt: return "zyt";
    case StateKey::paths: return "paths";
    case StateKey::pending: return "pending";
    case StateKey::prefs: return "prefs";
    case StateKey::shortcut: return "shortcut";
    case StateKey::saved: return "saved";
    case StateKey::inbox: return "inbox";
    case StateKey::store: return "store";
  }
  return "state";
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string missing_state_text(std::string_view key, std::string_view command) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) + "`";
}

// Order matters to the caller: if both a state and an argument would fail, the one declared first
// supplies the error text. On failure the partly filled call is dropped, so a command never sees
// one.
base::Result<CommandCall> decode_call(const framework::Invoke& invoke, std::span<const Declaration> declares) {
  CommandCall call;
  call.app = invoke.app;
  call.command = invoke.command;
  for (const auto& declared : declares) {
    switch (declared.kind) {
      case Declaration::Kind::calling_window:
        if (invoke.window_label.empty())
          return base::fail("command " + invoke.command + " was not called from a window");
        call.window_label = invoke.window_label;
        break;
      // Nothing to decode, as the application handle is copied into every call above, declared or
      // not.
      case Declaration::Kind::app: break;
      case Declaration::Kind::state:
        if (!look_up_state(call, declared.state)) {
          return base::fail(missing_state_text(state_key_text(declared.state), invoke.command));
        }
        break;
      case Declaration::Kind::argument:
        if (auto decoded = decode_argument(invoke, declared, call); !decoded) {
          return base::fail(invalid_args_text(declared.key, invoke.command, decoded.error()));
        }
        break;
    }
  }
  return call;
}

std::string CommandCall::text(std::string_view key) const { return value(key).get<std::string>(); }

bool CommandCall::boolean(std::string_view key) const { return value(key).get<bool>(); }

// The cast loses nothing, because check_value let through only values up to 4294967295 for this
// type.
std::uint32_t CommandCall::u32(std::string_view key) const {
  return static_cast<std::uint32_t>(value(key).get<std::uint64_t>());
}

std::vector<std::string> CommandCall::texts(std::string_view key) const {
  return value(key).get<std::vector<std::string>>();
}

// Tolerates a key with no entry, unlike text, which needs a string to be there.
std::optional<std::string> CommandCall::optional_text(std::string_view key) const {
  auto found = arguments.find(std::string(key));
  if (found == arguments.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Returns a reference, so the fallback for an unknown key has to be static to outlive the
// function. Otherwise the reference points into the call's arguments and is good only as long as
// the call.
const base::Json& CommandCall::value(std::string_view key) const {
  static const base::Json none;
  auto found = arguments.find(std::string(key));
  return found == arguments.end() ? none : *found;
}

}  // namespace shell
