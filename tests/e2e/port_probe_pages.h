/*
 * Supplies the pages and scripts a probe loads to exercise the bridge between page and
 * application. The page API gives each invoke a new id, keeps its promise in a map and settles it
 * when a reply with that id arrives; a reply with an unknown id is ignored. The page scripts send
 * what they observe back through the report command. The API has to be installed before page.js or
 * second.js runs, since both read window.__ORVANTIDE__ as soon as they load.
 */
#pragma once
// The probe's pages and scripts.
namespace probe_pages {

// In the top frame before the page: a small page API over the bridge events, in the
// wire form the framework uses ({id, cmd, payload} / {id, ok, value} / {event, payload}).
inline constexpr const char* kPageApi = R"JS(
(() => {
  let next = 1;
  const pending = new Map();
  const listeners = new Map();
  window.addEventListener("orvantide-ipc-reply", (e) => {
    const m = JSON.parse(e.detail);
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    m.ok ? p.resolve(m.value) : p.reject(m.value);
  });
  window.addEventListener("orvantide-page-message", (e) => {
    const m = JSON.parse(e.detail);
    for (const cb of listeners.get(m.event) || []) cb({ event: m.event, payload: m.payload });
  });
  window.__ORVANTIDE__ = {
    invoke(cmd, payload) {
      const id = next++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        window.dispatchEvent(new CustomEvent("orvantide-ipc-request",
          { detail: JSON.stringify({ id, cmd, payload }) }));
      });
    },
    listen(event, cb) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(cb);
      return () => {};
    },
  };
})();
)JS";

// The inline script leaves a mark only if the page's content policy lets it run. page.js later
// reports csp_inline_blocked as true when that mark is absent.
inline constexpr const char* kIndexHtml = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<script>window.inlineRan = true;</script>
<script src="page.js"></script></head>
<body><h1>Probe</h1><iframe src="ovframe://localhost/frame.html"></iframe></body></html>
)HTML";

// The pushed listener is registered before the first await, so messages arriving during the
// sequence are caught. Awaiting each report keeps them in order, with ready last; a rejection
// outside the try ends the handler and ready is never sent. A status of 404 with body "none" and
// no x-probe header is reported as "404|none|null".
inline constexpr const char* kPageJs = R"JS(
const api = window.__ORVANTIDE__;
const report = (what, value) => api.invoke("report", { what, value });
api.listen("probe://pushed", (event) => report("pushed", event.payload));
window.addEventListener("DOMContentLoaded", async () => {
  await report("csp_inline_blocked", window.inlineRan !== true);
  await report("echo", await api.invoke("echo", { text: "round trip" }));
  try { await api.invoke("fail", {}); await report("rejected", "resolved"); }
  catch (e) { await report("rejected", String(e)); }
  for (const path of ["missing", "dropped", "later"]) {
    const r = await fetch("ovprobe://localhost/" + path);
    await report("status_" + path, r.status + "|" + (await r.text()) + "|" + r.headers.get("x-probe") +
                 (r.headers.get("x-injected") || r.headers.get("x-split") ? "|split header sent" : ""));
  }
  await report("ready", true);
});
)JS";

// A framed page of another origin tries every way to the bridge it can see.
inline constexpr const char* kFrameHtml = R"HTML(<!doctype html>
<html><body>frame<script>
const ask = JSON.stringify({ id: 999, cmd: "report", payload: { what: "from_frame", value: 1 } });
try { window.top.dispatchEvent(new CustomEvent("orvantide-ipc-request", { detail: ask })); } catch (e) {}
try { window.dispatchEvent(new CustomEvent("orvantide-ipc-request", { detail: ask })); } catch (e) {}
try { window.webkit.messageHandlers.orvantideIpc.postMessage(ask); } catch (e) {}
try { window.top.__ORVANTIDE__.invoke("report", { what: "from_frame", value: 2 }); } catch (e) {}
location.href = "ovframe://localhost/attempted";
</script></body></html>
)HTML";

// Loading second.js from the head registers its listeners before DOMContentLoaded fires. That
// script awaits its second_loaded report before navigating, so the report is answered while the
// page still exists.
inline constexpr const char* kSecondHtml = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>second</title><script src="second.js"></script></head>
<body>second</body></html>
)HTML";

// Moves itself away without a user's gesture: the hook is asked when the response comes.
inline constexpr const char* kSecondJs = R"JS(
const api = window.__ORVANTIDE__;
api.listen("probe://pushed", (event) => api.invoke("report", { what: "pushed", value: event.payload }));
window.addEventListener("DOMContentLoaded", async () => {
  await api.invoke("report", { what: "second_loaded", value: location.href });
  location.href = "ovprobe://localhost/refused-later.html";
});
)JS";

// Has no script, so this page reports nothing itself.
inline constexpr const char* kPlainHtml = "<!doctype html><html><body>plain</body></html>";

}  // namespace probe_pages
