#pragma once
// The diagnostics script of the dashboard's pages, carried by the program's own plugin
// "orvantide-diagnostics": the framework runs it at the start of every top-level
// document, before the page's own scripts. It reports only on the program's own asset
// origins, through the page bridge's invoke.
#include <string>

namespace diagnostics {

// The script's text, as the build embedded it.
const std::string& frontend_script();

}  // namespace diagnostics
