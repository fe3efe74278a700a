// The handlers whose behaviour comes with their own parts of the shell. Until a part
// lands, its handler here does the least that keeps the program whole: commands are left
// unhandled (the framework answers "not found"), hooks do nothing, pages are not found.
// Each definition moves to its part's own file when that part lands.
#include "diagnostics/frontend_script.h"
#include "main/handlers.h"

namespace shell {

bool quorlets_post(framework::Invoke&) { return false; }

const std::string& frontend_diagnostics_script() { return diagnostics::frontend_script(); }

}  // namespace shell
