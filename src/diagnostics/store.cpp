#include "diagnostics/store.h"

#include <unistd.h>

namespace diagnostics {

DiagnosticsStore::~DiagnosticsStore() {
  if (writer.file >= 0) ::close(writer.file);
}

}  // namespace diagnostics
