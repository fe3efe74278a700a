#pragma once
// The user's association of file types with the program, through which the file manager
// offers it in its "Open with" choices and starts it with the file's path as argument.
//
// Threads: any thread; only the user's own desktop settings are touched.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace port {

struct FileAssociation {
  std::string id;            // names the registration (desktop entry, ProgID ...)
  std::string type_name;     // the friendly name of the file type
  std::string verb_caption;  // what the file manager shows for the program's verb
  std::filesystem::path executable;
  std::vector<std::string> extensions;  // lower case, without the dot
  std::vector<std::string> mime_types;  // one for each kind of file, no repeats
};

// Writes the association for this user, over what an earlier launch wrote. A failure
// midway leaves what was written before it.
base::Result<void> register_file_association(const FileAssociation& association);

}  // namespace port
