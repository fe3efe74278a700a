#pragma once
// The files through which a freedesktop desktop hands links of a scheme to the program:
// a desktop entry under the user's data folder that names the scheme as a MIME type
// "x-scheme-handler/<scheme>", and the user's default in mimeapps.list.
//
// Threads: any thread; only the user's own desktop settings files are touched.
#include <filesystem>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/result.h"
#include "port/file_association.h"
#include "port/link_scheme.h"

namespace port::linux_port {

struct LinkSchemeFiles {
  std::string desktop_id;                // "<app_id>.desktop"
  std::filesystem::path desktop_entry;   // $XDG_DATA_HOME/applications/<desktop_id>
  std::filesystem::path mime_apps;       // $XDG_CONFIG_HOME/mimeapps.list
};

// Where the registration of `app_id` lives for the user that `env` describes
// (its local and roaming data folders, see port/known_folders.h).
base::Result<LinkSchemeFiles> link_scheme_files(const std::string& app_id, const base::Env& env);

// The command of the entry, as the Exec key means it: the program, quoted, and one
// argument: the link ("%u") or, with "%f", a file's path.
base::Result<std::string> exec_command(const std::filesystem::path& program, std::string_view field_code = "%u");

// A text as a desktop entry string value (backslash escapes, no line breaks).
std::string escape_entry_value(const std::string& text);

// The desktop entry that starts `exec` for the given MIME types.
std::string desktop_entry_text(const std::string& display_name, const std::string& exec,
                               const std::vector<std::string>& mime_types);

// The port's functions with the user's environment given.
base::Result<void> register_link_scheme_for(const base::Env& env, const std::string& scheme,
                                            const LinkSchemeTarget& target);
base::Result<bool> is_link_scheme_registered_for(const base::Env& env, const std::string& scheme,
                                                 const LinkSchemeTarget& target);
base::Result<void> unregister_link_scheme_for(const base::Env& env, const std::string& scheme,
                                              const LinkSchemeTarget& target);

// Where the file association `id` is written: $XDG_DATA_HOME/applications/<id>.desktop.
base::Result<std::filesystem::path> file_association_entry(const std::string& id, const base::Env& env);

// Writes the association's desktop entry, replacing the one an earlier launch wrote.
base::Result<void> register_file_association_for(const base::Env& env, const FileAssociation& association);

}  // namespace port::linux_port
