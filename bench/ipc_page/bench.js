// The benchmark page: the same calls in the product's window and in the minimal program's.
// It times N awaited calls after a warm-up, twice (a small reply, a 10 KB reply), and hands
// the figures out through the clipboard, which the benchmark program watches.
"use strict";

const CALLS = 2000;
const WARM_UP = 200;
const BIG_TEXT = "a".repeat(10 * 1024);

function now() { return performance.timeOrigin + performance.now(); }

async function timed(call) {
  for (let i = 0; i < WARM_UP; i++) await call();
  const start = performance.now();
  for (let i = 0; i < CALLS; i++) await call();
  return (performance.now() - start) / CALLS;
}

async function measure() {
  const api = window.__ORVANTIDE__;
  const state = document.getElementById("state");
  try {
    await api.invoke("plugin:app|version", {});
    const firstReplyAt = now();
    const small = await timed(() => api.invoke("plugin:app|version", {}));
    const big = await timed(async () => {
      const reply = await api.invoke("plugin:path|normalize", { path: BIG_TEXT });
      if (reply.length !== BIG_TEXT.length) throw new Error("the 10 KB reply came back wrong");
    });
    const figures = { first_reply_at_ms: firstReplyAt, small_ms: small, big_ms: big, calls: CALLS };
    await api.invoke("plugin:clipboard-manager|write_text", { text: "orvantide-bench " + JSON.stringify(figures) });
    state.textContent = "Done.";
  } catch (error) {
    const text = "orvantide-bench " + JSON.stringify({ error: String(error) });
    state.textContent = text;
    await api.invoke("plugin:clipboard-manager|write_text", { text: text }).catch(() => {});
  }
}

document.addEventListener("DOMContentLoaded", measure);
