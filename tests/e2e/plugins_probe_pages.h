#pragma once
// The plugins probe's page, served from the framework's asset scheme: it asks the window,
// webview and app plugins about its own window, makes an image, a menu and a tray icon
// through the image, menu and tray plugins, shows the menu as its menu bar and as a
// pop-up menu, and reports each answer to the probe.
namespace plugins_probe_pages {

inline constexpr const char* kIndexHtml = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>plugins probe</title><script src="page.js"></script></head>
<body><h1>Plugins probe</h1></body></html>
)HTML";

inline constexpr const char* kPageJs = R"JS(
const api = window.__ORVANTIDE__;
const report = (what, value) => api.invoke("probe_report", { what, value });
const answer = async (key, args) => {
  try { return { ok: true, value: await api.invoke(key, args || {}) }; }
  catch (e) { return { ok: false, value: String(e) }; }
};
const QUERIES = ["title", "scale_factor", "inner_size", "outer_size", "inner_position", "is_visible",
                 "is_decorated", "is_resizable", "current_monitor", "primary_monitor", "available_monitors",
                 "cursor_position", "theme"];
window.addEventListener("DOMContentLoaded", async () => {
  const window_answers = {};
  for (const query of QUERIES) window_answers[query] = await answer("plugin:window|" + query);
  window_answers.webview_size = await answer("plugin:webview|webview_size");
  window_answers.app_name = await answer("plugin:app|name");
  await report("window", window_answers);

  // Picks in the page's tray menu come back as menu://item events.
  api.listen("menu://item", (event) => report("menu_item", event.payload));
  const pixels = [];
  for (let i = 0; i < 16 * 16; i++) pixels.push(40, 120, 200, 255);
  const image = await answer("plugin:image|new", { rgba: pixels, width: 16, height: 16 });
  const menu = await answer("plugin:menu|new", { kind: "Menu", id: "probe-menu" });
  const first = await answer("plugin:menu|new", { kind: "MenuItem", id: "probe-hello", text: "Hello from the page" });
  const second = await answer("plugin:menu|new", { kind: "Check", id: "probe-check", text: "Checked item", checked: true });
  const appended = await answer("plugin:menu|append", { rid: menu.value.rid, items: [first.value.rid, second.value.rid] });
  const tray = await answer("plugin:tray|new", { id: "probe-tray", icon: image.value, menu: menu.value.rid,
                                                 tooltip: "Probe tray" });
  const renamed = await answer("plugin:menu|set_text", { rid: second.value.rid, text: "Still checked" });
  // The same menu as the window's menu bar and as a pop-up menu over the page.
  const bar = await answer("plugin:menu|set_as_window_menu", { rid: menu.value.rid });
  const popup = await answer("plugin:menu|popup", { rid: menu.value.rid, at: { x: 20, y: 20 } });
  await report("tray", { image, menu, first, second, appended, tray, renamed, bar, popup });
});
)JS";

}  // namespace plugins_probe_pages
