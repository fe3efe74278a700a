#include "diagnostics/export_thread.h"

#include "base/files.h"
#include "diagnostics/export_now.h"
#include "diagnostics/writer.h"
#include "port/opener.h"

namespace diagnostics {

void export_thread_body() {
  std::shared_ptr<DiagnosticsStore> store = global_store();
  if (!store) return;
  auto result = export_now(*store);
  // A relative diagnostics folder gives a relative path, which the file manager can't take.
  if (result) (void)port::reveal_in_folder(base::absolute_or_same(result->path));
}

}  // namespace diagnostics
