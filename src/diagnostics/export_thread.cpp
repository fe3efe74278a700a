#include "diagnostics/export_thread.h"

#include "diagnostics/export_now.h"
#include "diagnostics/writer.h"
#include "port/opener.h"

namespace diagnostics {

void export_thread_body() {
  std::shared_ptr<DiagnosticsStore> store = global_store();
  if (!store) return;
  auto result = export_now(*store);
  if (result) (void)port::reveal_in_folder(result->path);
}

}  // namespace diagnostics
