#include "share_in/association.h"

#include <algorithm>

#include "base/json.h"
#include "diagnostics/writer.h"
#include "share_in/shared_types.h"

namespace share_in {
namespace {

constexpr std::string_view kVerbatimPrefix = "\\\\?\\";
constexpr std::string_view kVerbatimUncPrefix = "\\\\?\\UNC\\";

}  // namespace

std::string association_executable(std::string_view path) {
  // A network path keeps its two leading backslashes; cutting only "\\?\" would leave
  // the relative path "UNC\server\...".
  if (path.starts_with(kVerbatimUncPrefix)) return "\\\\" + std::string(path.substr(kVerbatimUncPrefix.size()));
  if (path.starts_with(kVerbatimPrefix)) return std::string(path.substr(kVerbatimPrefix.size()));
  return std::string(path);
}

std::vector<RegistryValue> association_registry_values(std::string_view executable) {
  const std::string exe(executable);
  const std::string prog_id = std::string(kClassesKey) + "\\" + kProgId;
  // Path and argument are each quoted so that spaces don't split them: C:\My Apps\o.exe gives the
  // command "C:\My Apps\o.exe" "%1", and Windows replaces %1 with the chosen file's path.
  std::vector<RegistryValue> values = {
      {prog_id, "", kTypeName},
      {prog_id + "\\DefaultIcon", "", exe + ",0"},
      {prog_id + "\\shell\\open", "", kVerbCaption},
      {prog_id + "\\shell\\open\\command", "", "\"" + exe + "\" \"%1\""},
  };
  for (const SharedType& type : shared_types()) {
    // The ProgID is the value's name and the data stays empty. This only adds the program to those
    // offered; the extension key's default value is left alone.
    values.push_back({std::string(kClassesKey) + "\\." + std::string(type.extension) + "\\OpenWithProgids", kProgId, ""});
  }
  return values;
}

port::FileAssociation shared_file_association(const std::string& executable) {
  port::FileAssociation association{kProgId, kTypeName, kVerbCaption, executable, {}, {}};
  for (const SharedType& type : shared_types()) {
    association.extensions.emplace_back(type.extension);
    auto& types = association.mime_types;
    if (std::find(types.begin(), types.end(), type.mime_type) == types.end()) types.emplace_back(type.mime_type);
  }
  return association;
}

base::Result<void> write_registry_values(const std::vector<RegistryValue>& values, const RegistryWriter& writer) {
  for (const auto& value : values) {
    // The key has to exist before its value is set. Values written before a failure stay; nothing
    // is rolled back.
    if (auto created = writer.create_key(value.key); !created) return created;
    if (auto set = writer.set_value(value.key, value.name, value.data); !set) return set;
  }
  return base::ok();
}

bool register_share_verb(const base::Result<std::string>& executable,
                         const std::function<base::Result<void>(const std::string& executable)>& write) {
  bool ok = false;
  if (executable) {
    std::string exe = association_executable(*executable);
    // A quote would end the command's quoted path early and let the rest become arguments.
    if (exe.find('"') == std::string::npos) ok = static_cast<bool>(write(exe));
  }
  diagnostics::record(kRegisteredRecord, {{"ok", ok}});
  return ok;
}

}  // namespace share_in
