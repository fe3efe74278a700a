#pragma once
// What a dashboard command declares (the calling window, the application, state objects
// under their parameter keys, arguments by key and type) and the decoding of one call
// against it, with the texts a refused call gets.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "framework/invoke.h"
#include "main/prefs.h"

namespace save_out {
struct Saved;
}
namespace share_in {
struct ShareInbox;
}
namespace zyt {
struct Zyt;
struct Paths;
}  // namespace zyt

namespace shell {

struct PageStore;
struct Pending;
struct WindowPickerShortcut;

enum class StateKey { zyt, paths, pending, prefs, shortcut, saved, inbox, store };

// The parameter key a state is declared under: "zyt", "paths", "pending", "prefs",
// "shortcut", "saved", "inbox", "store" (the page store, declared by `ovpage`'s commands).
std::string_view state_key_text(StateKey key);

enum class ArgumentType {
  text,           // a JSON string
  boolean,        // true or false
  u32,            // an integer from 0 to 4294967295, without fraction or exponent
  text_list,      // an array of strings
  any_value,      // whatever the page sent
  prefs_patch,    // PrefsPatch
  note_request,   // an object or array the command reads itself
  optional_text,  // a string; missing or null: none
};

struct Declaration {
  enum class Kind { calling_window, app, state, argument };
  Kind kind = Kind::app;
  StateKey state = StateKey::zyt;
  std::string_view key;  // the argument's key
  ArgumentType type = ArgumentType::any_value;
};

constexpr Declaration calling_window() { return {Declaration::Kind::calling_window}; }
constexpr Declaration app_handle() { return {Declaration::Kind::app}; }
constexpr Declaration state(StateKey key) { return {Declaration::Kind::state, key}; }
constexpr Declaration argument(std::string_view key, ArgumentType type) {
  return {Declaration::Kind::argument, StateKey::zyt, key, type};
}

// A call decoded: what the command declared, each checked.
struct CommandCall {
  framework::App app;
  std::string command;
  std::string window_label;  // the calling window's, when declared
  std::shared_ptr<zyt::Zyt> zyt;
  std::shared_ptr<zyt::Paths> paths;
  std::shared_ptr<Pending> pending;
  std::shared_ptr<ShellPrefsState> prefs;
  std::shared_ptr<WindowPickerShortcut> shortcut;
  std::shared_ptr<save_out::Saved> saved;
  std::shared_ptr<share_in::ShareInbox> inbox;
  std::shared_ptr<PageStore> store;
  base::Json arguments = base::Json::object();  // the declared arguments, by key
  PrefsPatch patch;
  // A peer's JSON answer that the command hands on as it came (the runtime's pairing
  // answer); when set, the page gets this text in place of the value returned.
  std::optional<base::JsonText> answer_text;

  // The declared argument's value; the type was checked when decoding.
  std::string text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  const base::Json& value(std::string_view key) const;
};

// What a command answers: a JSON value in its declared key order, or a failure text.
using CommandOutcome = base::Result<base::OrderedJson>;

// "invalid args `<key>` for command `<command>`: <detail>".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);

// "state not managed for field `<key>` on command `<command>`".
std::string missing_state_text(std::string_view key, std::string_view command);

// Decodes `call` item by item in the order declared; the first failure is the text the
// call is rejected with.
base::Result<CommandCall> decode_call(const framework::Invoke& call, std::span<const Declaration> declares);

}  // namespace shell
