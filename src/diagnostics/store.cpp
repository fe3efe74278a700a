/*
 * Releases the store's two descriptors, skipping either one that is -1.
 */
#include "diagnostics/store.h"

#include <unistd.h>

namespace diagnostics {

DiagnosticsStore::~DiagnosticsStore() {
  if (writer.file >= 0) ::close(writer.file);
  if (launch_file_lock >= 0) ::close(launch_file_lock);
}

}  // namespace diagnostics
