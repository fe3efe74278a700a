#pragma once
// The file association for shared files, written at every launch by "share-in-register":
// the program is offered for the shared types and started with the file's path. The
// Windows form (per-user registry keys under Software\Classes) is data here; the
// desktop's own form is the port's.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "port/file_association.h"

namespace share_in {

inline constexpr const char* kRegisterThread = "share-in-register";
inline constexpr const char* kRegisteredRecord = "share_in.registered";
inline constexpr const char* kProgId = "Orvantide.SharedFile";
inline constexpr const char* kTypeName = "File for Orvantide";
inline constexpr const char* kVerbCaption = "Add to Orvantide's Duruv avav";
inline constexpr const char* kClassesKey = "Software\\Classes";

// The executable's path as the association names it: an extended-length prefix removed
// (\\?\C:\x to C:\x, and \\?\UNC\server\share\x to \\server\share\x), nothing else changed.
std::string association_executable(std::string_view path);

// One value the association sets: a key under HKEY_CURRENT_USER, the value's name (empty:
// the key's default value) and its text data.
struct RegistryValue {
  std::string key;
  std::string name;
  std::string data;
};

// Every value, in the order of writing: the ProgID's name, its icon, the open verb's
// caption and command, then each shared type's OpenWithProgids entry.
std::vector<RegistryValue> association_registry_values(std::string_view executable);

// How the values reach the registry: a key created (or opened) then its value set.
struct RegistryWriter {
  std::function<base::Result<void>(const std::string& key)> create_key;
  std::function<base::Result<void>(const std::string& key, const std::string& name, const std::string& data)>
      set_value;
};

// Writes the values in order; the first failure ends the run and nothing later is written.
base::Result<void> write_registry_values(const std::vector<RegistryValue>& values, const RegistryWriter& writer);

// The association as the desktop port writes it: the ProgID as its name, the shared
// types' extensions and their MIME types (each once), the executable as prepared.
port::FileAssociation shared_file_association(const std::string& executable);

// The body of "share-in-register": prepares the executable path and writes the
// association through `write` unless the path is missing or holds a double quote; records
// share_in.registered {ok} once, whatever happened. Answers ok.
bool register_share_verb(const base::Result<std::string>& executable,
                         const std::function<base::Result<void>(const std::string& executable)>& write);

}  // namespace share_in
