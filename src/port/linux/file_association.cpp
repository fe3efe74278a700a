// The file association on a freedesktop desktop: a desktop entry under the user's data
// folder that lists the shared types' MIME types, so file managers offer the program in
// their "Open with" choices and start it with the file's path. No default is changed:
// the program is offered, never made the handler.
#include "port/file_association.h"

#include "port/linux/desktop_entry.h"

namespace port {

base::Result<void> register_file_association(const FileAssociation& association) {
  return linux_port::register_file_association_for(base::process_env(), association);
}

}  // namespace port
