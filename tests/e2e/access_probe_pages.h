#pragma once
// The access probe's own pages, served from the framework's asset scheme.
#include <string>

namespace access_probe_pages {

// The program's page: it frames a page of another origin (the test's loopback server).
inline std::string index_html(const std::string& frame_url) {
  return R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>access probe</title><script src="page.js"></script></head>
<body><h1>Access probe</h1><iframe id="other" src=")HTML" +
         frame_url + R"HTML("></iframe></body></html>
)HTML";
}

// Calls the program's command from the top frame, then relays what the framed page saw
// when it tried to reach the bridge (as data, through the top frame's own call).
inline constexpr const char* kPageJs = R"JS(
const api = window.__ORVANTIDE__;
const report = (what, value) => api.invoke("probe_report", { what, value });
const frameOrigin = () => new URL(document.getElementById("other").src).origin;
window.addEventListener("message", async (event) => {
  if (event.origin !== frameOrigin()) return;
  await report("frame_observed", JSON.parse(event.data));
  await report("done", true);
});
window.addEventListener("DOMContentLoaded", async () => {
  try { await report("top_answer", await api.invoke("probe_echo", { text: "from the top frame" })); }
  catch (e) { await report("top_answer", { rejected: String(e) }); }
  await report("top_called", true);
});
)JS";

inline constexpr const char* kPlainHtml = "<!doctype html><html><body>plain</body></html>";

}  // namespace access_probe_pages
