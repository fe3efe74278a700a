/*
 * Copies the embedded script text into one string that all callers share.
 */
#include "diagnostics/frontend_script.h"

#include "diagnostics/frontend_script_text.h"

namespace diagnostics {

const std::string& frontend_script() {
  static const std::string script(kFrontendScriptText);
  return script;
}

}  // namespace diagnostics
