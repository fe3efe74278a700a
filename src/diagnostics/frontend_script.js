// The dashboard's diagnostics script: run at the start of every top-level document, it
// reports the page's uncaught errors, unhandled rejections, failed resource loads and its
// readiness to the shell's diagnostics journal. It only observes and sends; nothing it
// does may ever throw into the page.
(function () {
  'use strict';
  try {
    var w = window;
    // A framed document is reported by nobody: its top document speaks for the window.
    if (w.top !== w) return;
    // Only the program's own pages: the asset host over http and https, and the asset
    // scheme itself. Service pages and in-memory pages send nothing.
    var OWN_ORIGINS = ['http://ovapp.localhost', 'https://ovapp.localhost', 'ovapp://localhost'];
    if (OWN_ORIGINS.indexOf(String(w.location.origin)) < 0) return;
    if (w.__ORVANTIDE_DIAGNOSTICS__) return;
    w.__ORVANTIDE_DIAGNOSTICS__ = true;

    var MAX_SENDS = 80;
    var RETRY_MS = 250;
    var COMMAND = 'diagnostics_webview_event';
    var ENTRY_PATTERN = /\/entry-[^/]+\.js(\?|#|$)/;
    var sentCount = 0;
    var queue = [];
    var pumping = false;

    // A text whose lone surrogate halves are replaced by U+FFFD. The bridge would send a
    // lone half as an escape that the shell's JSON reader refuses, and with it the whole
    // event, so every text taken from the page goes through here.
    var wellFormed = function (text) {
      var out = '';
      var from = 0;
      for (var i = 0; i < text.length; i += 1) {
        var code = text.charCodeAt(i);
        if (code < 0xd800 || code > 0xdfff) continue;
        if (code <= 0xdbff && i + 1 < text.length) {
          var next = text.charCodeAt(i + 1);
          if (next >= 0xdc00 && next <= 0xdfff) {
            i += 1;  // a whole pair
            continue;
          }
        }
        out += text.slice(from, i) + '\ufffd';
        from = i + 1;
      }
      return from === 0 ? text : out + text.slice(from);
    };

    // The first `limit` UTF-16 code units of a text, well formed. A cut never ends inside
    // a surrogate pair, so it leaves no lone half behind either.
    var cut = function (text, limit) {
      if (text.length > limit) {
        var code = text.charCodeAt(limit - 1);
        text = text.slice(0, code >= 0xd800 && code <= 0xdbff ? limit - 1 : limit);
      }
      return wellFormed(text);
    };

    // A property of a page value; a getter that throws gives undefined, so one bad
    // property costs only its own key.
    var property = function (value, key) {
      try {
        return value[key];
      } catch (_) {
        return undefined;
      }
    };

    var asText = function (value, limit) {
      try {
        return cut(value === undefined || value === null ? '' : String(value), limit);
      } catch (_) {
        return '';
      }
    };

    var stringOnly = function (value) {
      return typeof value === 'string' ? value : '';
    };

    var pagePath = function () {
      try {
        return wellFormed(String(w.location.pathname));
      } catch (_) {
        return '';
      }
    };

    var ctorName = function (value) {
      try {
        if (value === null) return 'null';
        if (value === undefined) return 'undefined';
        var ctor = value.constructor;
        var name = ctor ? ctor.name : undefined;
        if (typeof name === 'string' && name.length > 0) return name;
        return typeof value;
      } catch (_) {
        return 'unknown';
      }
    };

    var isErrorLike = function (value) {
      if (value === null || typeof value !== 'object') return false;
      var instance = false;
      try {
        instance = value instanceof Error;
      } catch (_) {
        instance = false;
      }
      return instance || typeof property(value, 'stack') === 'string';
    };

    var describe = function (kind, value) {
      var event = { kind: kind };
      if (isErrorLike(value)) {
        event.is_error = true;
        event.name = asText(property(value, 'name'), 64);
        event.message = asText(property(value, 'message'), 512);
        event.stack = asText(property(value, 'stack'), 16384);
        var code = property(value, 'code');
        if (typeof code === 'number') event.code = code;
      } else {
        event.is_error = false;
        event.reason_type = ctorName(value);
      }
      event.path = pagePath();
      return event;
    };

    var findBridge = function () {
      try {
        var bridge = w.__ORVANTIDE__;
        return bridge && typeof bridge.invoke === 'function' ? bridge : null;
      } catch (_) {
        return null;
      }
    };

    var pump = function () {
      var bridge = findBridge();
      if (!bridge) {
        if (queue.length > 0 && !pumping) {
          pumping = true;
          try {
            setTimeout(function () {
              pumping = false;
              pump();
            }, RETRY_MS);
          } catch (_) {
            pumping = false;
          }
        }
        return;
      }
      while (queue.length > 0) {
        var event = queue.shift();
        try {
          var answer = bridge.invoke(COMMAND, { event: event });
          if (answer && typeof answer.then === 'function') answer.then(null, function () {});
        } catch (_) {
          // A refused call is as good as sent: the script never resends.
        }
      }
    };

    var send = function (event) {
      if (sentCount >= MAX_SENDS) return;
      sentCount += 1;
      queue.push(event);
      pump();
    };

    var onError = function (errorEvent) {
      try {
        var target = errorEvent.target;
        var tagName = target ? property(target, 'tagName') : undefined;
        if (target && target !== w && typeof tagName === 'string') {
          var source = stringOnly(property(target, 'src')) || stringOnly(property(target, 'href'));
          send({ kind: 'resource_error', tag: cut(tagName, 16), src: cut(source, 2048), path: pagePath() });
          return;
        }
        var event = describe('error', property(errorEvent, 'error'));
        if (!event.is_error) {
          event.message = asText(property(errorEvent, 'message'), 512);
          event.name = 'Error';
          event.is_error = true;
        }
        event.filename = asText(property(errorEvent, 'filename'), 2048);
        event.line = errorEvent.lineno | 0;
        event.col = errorEvent.colno | 0;
        send(event);
      } catch (_) {
        // Reporting must never disturb the page.
      }
    };

    var onRejection = function (rejectionEvent) {
      try {
        send(describe('unhandled_rejection', rejectionEvent.reason));
      } catch (_) {
        // Reporting must never disturb the page.
      }
    };

    var ready = function () {
      try {
        var scripts = w.document.getElementsByTagName('script');
        var entry = '';
        for (var i = 0; i < scripts.length; i += 1) {
          var source = stringOnly(scripts[i].src);
          if (ENTRY_PATTERN.test(source)) {
            entry = source;
            break;
          }
        }
        send({
          kind: 'ready',
          entry: cut(entry, 2048),
          ua: asText(w.navigator.userAgent, 512),
          path: pagePath(),
          scripts: scripts.length | 0
        });
      } catch (_) {
        // Reporting must never disturb the page.
      }
    };

    w.addEventListener('error', onError, true);
    w.addEventListener('unhandledrejection', onRejection);
    if (w.document.readyState === 'complete') ready();
    else w.addEventListener('load', ready);
  } catch (_) {
    // Start-up failed: the page runs on without diagnostics.
  }
})();
