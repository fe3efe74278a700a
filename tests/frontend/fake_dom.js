// A small stand-in for the browser globals a top-frame script sees: a window with event
// listeners, a document with script elements, a location, a user agent, manual timers and
// an IPC bridge that records its calls. Scripts run in a vm context whose global is the
// fake window, so `Error` inside them is the context's own.
'use strict';

const fs = require('node:fs');
const vm = require('node:vm');

function makePage(options = {}) {
  const listeners = [];
  const timers = [];
  const calls = [];
  let now = 0;

  const win = {
    location: {
      origin: options.origin ?? 'ovapp://localhost',
      pathname: options.pathname ?? '/index.html',
    },
    navigator: { userAgent: options.userAgent ?? 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' },
    document: {
      readyState: options.readyState ?? 'complete',
      scripts: (options.scripts ?? []).map((src) => ({ tagName: 'SCRIPT', src })),
      getElementsByTagName(tag) {
        return tag === 'script' ? this.scripts : [];
      },
    },
    addEventListener(type, handler, capture) {
      listeners.push({ type, handler, capture: capture === true });
    },
    setTimeout(handler, delay) {
      timers.push({ at: now + delay, handler });
      return timers.length;
    },
  };
  win.window = win;
  win.top = options.framed ? { other: 'top window' } : win;

  const bridge = {
    invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      if (options.invoke) return options.invoke(command, args);
      return Promise.resolve(true);
    },
  };
  if (options.bridge !== false) win.__ORVANTIDE__ = bridge;

  const context = vm.createContext(win);

  return {
    win,
    calls,
    listeners,
    // Events sent so far, as the shell would receive them.
    events: () => calls.map((call) => call.args.event),
    run(source) {
      vm.runInContext(source, context);
    },
    // A value made inside the page (so `instanceof Error` holds for its errors).
    evaluate(code) {
      return vm.runInContext(code, context);
    },
    installBridge() {
      win.__ORVANTIDE__ = bridge;
    },
    // Calls every listener of `type`, capture listeners first, as the engine would.
    dispatch(type, event) {
      const ordered = listeners.filter((l) => l.type === type).sort((a, b) => Number(b.capture) - Number(a.capture));
      for (const l of ordered) l.handler(event);
    },
    pendingTimers: () => timers.length,
    // Moves the clock on, running each timer that falls due, in time order.
    advance(ms) {
      const until = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        if (timers.length === 0 || timers[0].at > until) break;
        const timer = timers.shift();
        now = timer.at;
        timer.handler();
      }
      now = until;
    },
  };
}

function readScript(path) {
  return fs.readFileSync(path, 'utf8');
}

module.exports = { makePage, readScript };
