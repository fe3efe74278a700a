// The dashboard's diagnostics script, run against a fake page.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { makePage, readScript } = require('./fake_dom.js');

const SCRIPT = readScript(path.join(__dirname, '..', '..', 'src', 'diagnostics', 'frontend_script.js'));

function started(options) {
  const page = makePage(options);
  page.run(SCRIPT);
  return page;
}

// An error event as the engine gives it for an uncaught throw of `error`.
function uncaught(page, error, extra = {}) {
  page.dispatch('error', { target: page.win, error, message: 'Uncaught', filename: 'ovapp://localhost/a.js', lineno: 3, colno: 9, ...extra });
}

function failedImage(page, src) {
  page.dispatch('error', { target: { tagName: 'IMG', src } });
}

describe('where the script runs', () => {
  const cases = [
    { origin: 'ovapp://localhost', active: true },
    { origin: 'http://ovapp.localhost', active: true },
    { origin: 'https://ovapp.localhost', active: true },
    { origin: 'ovpage://localhost', active: false },
    { origin: 'https://quorlets.example', active: false },
    { origin: 'http://ovapp.localhost:8080', active: false },
    { origin: 'https://ovapp.localhost.example', active: false },
    { origin: 'null', active: false },
  ];
  for (const { origin, active } of cases) {
    test(`${origin} ${active ? 'reports' : 'sends nothing'}`, () => {
      const page = started({ origin });
      uncaught(page, new Error('x'));
      assert.equal(page.listeners.length > 0, active);
      assert.equal(page.calls.length, active ? 2 : 0);
      assert.equal(page.win.__ORVANTIDE_DIAGNOSTICS__ === true, active);
    });
  }

  test('a framed document of the program itself adds no listener and sends nothing', () => {
    const page = started({ framed: true });
    assert.equal(page.listeners.length, 0);
    assert.equal(page.calls.length, 0);
  });

  test('a second run in the same document is inert: each error is sent once', () => {
    const page = started();
    page.run(SCRIPT);
    assert.deepEqual(page.listeners.map((l) => l.type), ['error', 'unhandledrejection']);
    assert.equal(page.listeners[0].capture, true);
    uncaught(page, new Error('once'));
    assert.deepEqual(page.events().map((e) => e.kind), ['ready', 'error']);
  });

  test('start-up never throws into the page, even when the page globals do', () => {
    const page = makePage();
    Object.defineProperty(page.win.location, 'origin', { get() { throw new Error('denied'); } });
    assert.doesNotThrow(() => page.run(SCRIPT));
    assert.equal(page.calls.length, 0);
  });
});

describe('the ready event', () => {
  test('is sent at once when the document is already complete, with its keys in order', () => {
    const page = started({
      pathname: '/dash/home',
      scripts: ['ovapp://localhost/vendor.js', 'ovapp://localhost/assets/entry-4f2a.js?v=2', 'ovapp://localhost/assets/entry-other.js'],
    });
    assert.equal(page.calls.length, 1);
    assert.equal(page.calls[0].command, 'diagnostics_webview_event');
    const ready = page.events()[0];
    assert.deepEqual(Object.keys(ready), ['kind', 'entry', 'ua', 'path', 'scripts']);
    assert.deepEqual(ready, {
      kind: 'ready',
      entry: 'ovapp://localhost/assets/entry-4f2a.js?v=2',
      ua: page.win.navigator.userAgent,
      path: '/dash/home',
      scripts: 3,
    });
  });

  test('waits for the load event while the document is loading', () => {
    const page = started({ readyState: 'loading' });
    assert.equal(page.calls.length, 0);
    page.dispatch('load', {});
    assert.deepEqual(page.events().map((e) => e.kind), ['ready']);
  });

  const entries = [
    { scripts: [], entry: '' },
    { scripts: ['ovapp://localhost/entry.js', 'ovapp://localhost/main-entry-1.js'], entry: '' },
    { scripts: ['ovapp://localhost/x/entry-a/b.js'], entry: '' },
    { scripts: ['ovapp://localhost/entry-a.js#top'], entry: 'ovapp://localhost/entry-a.js#top' },
    { scripts: ['', 'ovapp://localhost/entry-b.jsx', 'ovapp://localhost/entry-c.js'], entry: 'ovapp://localhost/entry-c.js' },
  ];
  for (const { scripts, entry } of entries) {
    test(`entry of [${scripts.join(', ')}] is "${entry}"`, () => {
      const page = started({ scripts });
      assert.equal(page.events()[0].entry, entry);
      assert.equal(page.events()[0].scripts, scripts.length);
    });
  }

  test('the user agent and the entry are cut, the path is not', () => {
    const longPath = '/' + 'p'.repeat(5000);
    const page = started({ userAgent: 'u'.repeat(600), pathname: longPath, scripts: ['ovapp://localhost/' + 'd'.repeat(3000) + '/entry-x.js'] });
    const ready = page.events()[0];
    assert.equal(ready.ua.length, 512);
    assert.equal(ready.entry.length, 2048);
    assert.equal(ready.path, longPath);
  });
});

describe('error events', () => {
  test('an Error of the page is described, completed with its place, and its code copied', () => {
    const page = started({ readyState: 'loading' });
    const error = page.evaluate('(() => { const e = new TypeError("bad value"); e.code = 42; return e; })()');
    uncaught(page, error);
    const event = page.events()[0];
    assert.deepEqual(Object.keys(event), ['kind', 'is_error', 'name', 'message', 'stack', 'code', 'path', 'filename', 'line', 'col']);
    assert.equal(event.kind, 'error');
    assert.equal(event.is_error, true);
    assert.equal(event.name, 'TypeError');
    assert.equal(event.message, 'bad value');
    assert.equal(event.stack, error.stack);
    assert.equal(event.code, 42);
    assert.equal(event.path, '/index.html');
    assert.equal(event.filename, 'ovapp://localhost/a.js');
    assert.equal(event.line, 3);
    assert.equal(event.col, 9);
  });

  test('a thrown text is an Error event with the error event\'s own message', () => {
    const page = started({ readyState: 'loading' });
    uncaught(page, 'plain words', { message: 'Uncaught plain words' });
    const event = page.events()[0];
    assert.deepEqual(Object.keys(event), ['kind', 'is_error', 'reason_type', 'path', 'message', 'name', 'filename', 'line', 'col']);
    assert.equal(event.is_error, true);
    assert.equal(event.reason_type, 'String');
    assert.equal(event.name, 'Error');
    assert.equal(event.message, 'Uncaught plain words');
  });

  const codes = [
    { code: 'ENOENT', sent: undefined },
    { code: 7, sent: 7 },
    { code: -1.5, sent: -1.5 },
  ];
  for (const { code, sent } of codes) {
    test(`a code of ${JSON.stringify(code)} is ${sent === undefined ? 'left out' : 'copied'}`, () => {
      const page = started({ readyState: 'loading' });
      const error = new Error('x');
      error.code = code;
      uncaught(page, error);
      const event = page.events()[0];
      assert.equal('code' in event, sent !== undefined);
      assert.equal(event.code, sent);
    });
  }

  const places = [
    { lineno: undefined, colno: undefined, line: 0, col: 0 },
    { lineno: 12.9, colno: '4', line: 12, col: 4 },
    { lineno: 2 ** 32 + 5, colno: -3, line: 5, col: -3 },
  ];
  for (const { lineno, colno, line, col } of places) {
    test(`line ${lineno} and column ${colno} are sent as ${line}:${col}`, () => {
      const page = started({ readyState: 'loading' });
      uncaught(page, new Error('x'), { lineno, colno });
      assert.equal(page.events()[0].line, line);
      assert.equal(page.events()[0].col, col);
    });
  }

  test('texts are cut to their limits', () => {
    const page = started({ readyState: 'loading' });
    const error = { name: 'N'.repeat(100), message: 'm'.repeat(1000), stack: 's'.repeat(20000) };
    uncaught(page, error, { filename: 'f'.repeat(3000) });
    const event = page.events()[0];
    assert.equal(event.is_error, true);
    assert.equal(event.name.length, 64);
    assert.equal(event.message.length, 512);
    assert.equal(event.stack.length, 16384);
    assert.equal(event.filename.length, 2048);
  });

  test('a cut never leaves half of a surrogate pair, so the event stays valid for the shell', () => {
    const page = started({ readyState: 'loading' });
    const message = 'a'.repeat(511) + '\u{1F600}tail';
    uncaught(page, { message, stack: 'at x' });
    const sent = page.events()[0].message;
    assert.equal(sent, 'a'.repeat(511));
    assert.doesNotMatch(JSON.stringify(page.calls[0].args), /\\ud83d/);
  });

  test('lone surrogate halves in any page text become U+FFFD, so the shell can read the event', () => {
    const page = started({ readyState: 'loading', pathname: '/p\ud800' });
    uncaught(page, { name: 'N\udc00\udc00', message: 'pair \u{1F600} lone \ud83d end', stack: '\udfffat x\ud800' },
      { filename: 'f\ud800.js' });
    failedImage(page, 'ovapp://localhost/\udc00.png');
    const [error, resource] = page.events();
    assert.equal(error.name, 'N\ufffd\ufffd');
    assert.equal(error.message, 'pair \u{1F600} lone \ufffd end');
    assert.equal(error.stack, '\ufffdat x\ufffd');
    assert.equal(error.filename, 'f\ufffd.js');
    assert.equal(error.path, '/p\ufffd');
    assert.equal(resource.src, 'ovapp://localhost/\ufffd.png');
    // No text holds an escape of a lone half, which the shell's JSON reader refuses.
    for (const call of page.calls) assert.doesNotMatch(JSON.stringify(call.args), /\\ud[89a-f][0-9a-f]{2}/i);
  });

  test('an error whose name, message, stack or code getter throws is still sent with the others', () => {
    const throwing = () => { throw new Error('getter'); };
    const cases = ['name', 'message', 'stack', 'code'];
    for (const key of cases) {
      const page = started({ readyState: 'loading' });
      const error = page.evaluate('new Error("boom")');  // an Error of the page's own realm
      error.code = 7;
      Object.defineProperty(error, key, { get: throwing });
      uncaught(page, error);
      const events = page.events();
      assert.equal(events.length, 1, key);
      assert.equal(events[0].is_error, true, key);
      if (key !== 'name') assert.equal(events[0].name, 'Error', key);
      if (key !== 'message') assert.equal(events[0].message, 'boom', key);
      if (key === 'code') assert.equal('code' in events[0], false, key);
      else assert.equal(events[0].code, 7, key);
      assert.equal(events[0][key === 'code' ? 'line' : key], key === 'code' ? 3 : '', key);
    }
    // A rejection with such an error, and a failed element whose tag name throws.
    const page = started({ readyState: 'loading' });
    page.dispatch('unhandledrejection', { reason: Object.defineProperty(page.evaluate('new Error("r")'), 'message', { get: throwing }) });
    assert.equal(page.events()[0].kind, 'unhandled_rejection');
    assert.equal(page.events()[0].name, 'Error');
    assert.equal(page.events()[0].message, '');
  });

  test('a failed element load is a resource error and not an error event', () => {
    const cases = [
      { target: { tagName: 'IMG', src: 'ovapp://localhost/logo.png' }, tag: 'IMG', src: 'ovapp://localhost/logo.png' },
      { target: { tagName: 'LINK', src: undefined, href: 'ovapp://localhost/a.css' }, tag: 'LINK', src: 'ovapp://localhost/a.css' },
      { target: { tagName: 'image', href: { baseVal: 'x.svg' } }, tag: 'image', src: '' },
      { target: { tagName: 'VERY-LONG-CUSTOM-ELEMENT', src: 's'.repeat(3000) }, tag: 'VERY-LONG-CUSTOM', src: 's'.repeat(2048) },
    ];
    const page = started({ readyState: 'loading' });
    for (const { target } of cases) page.dispatch('error', { target });
    const events = page.events();
    assert.equal(events.length, cases.length);
    cases.forEach(({ tag, src }, i) => {
      assert.deepEqual(Object.keys(events[i]), ['kind', 'tag', 'src', 'path']);
      assert.deepEqual(events[i], { kind: 'resource_error', tag, src, path: '/index.html' });
    });
  });
});

describe('unhandled rejections', () => {
  const reasons = [
    { what: 'undefined', make: (page) => page.evaluate('undefined'), event: { kind: 'unhandled_rejection', is_error: false, reason_type: 'undefined', path: '/index.html' } },
    { what: 'null', make: () => null, event: { kind: 'unhandled_rejection', is_error: false, reason_type: 'null', path: '/index.html' } },
    { what: 'an object without a constructor', make: (page) => page.evaluate('Object.create(null)'), event: { kind: 'unhandled_rejection', is_error: false, reason_type: 'object', path: '/index.html' } },
    { what: 'a number', make: () => 5, event: { kind: 'unhandled_rejection', is_error: false, reason_type: 'Number', path: '/index.html' } },
    { what: 'a class instance', make: (page) => page.evaluate('new (class Refusal {})()'), event: { kind: 'unhandled_rejection', is_error: false, reason_type: 'Refusal', path: '/index.html' } },
    {
      what: 'an object whose constructor cannot be read',
      make: () => Object.defineProperty({}, 'constructor', { get() { throw new Error('no'); } }),
      event: { kind: 'unhandled_rejection', is_error: false, reason_type: 'unknown', path: '/index.html' },
    },
    {
      what: 'an error of another realm (a text stack, not an instance)',
      make: () => ({ name: 'AbortError', message: 'stopped', stack: 'AbortError: stopped' }),
      event: { kind: 'unhandled_rejection', is_error: true, name: 'AbortError', message: 'stopped', stack: 'AbortError: stopped', path: '/index.html' },
    },
  ];
  for (const { what, make, event } of reasons) {
    test(`with ${what}`, () => {
      const page = started({ readyState: 'loading' });
      page.dispatch('unhandledrejection', { reason: make(page) });
      assert.deepEqual(page.events(), [event]);
      assert.deepEqual(Object.keys(page.events()[0]), Object.keys(event));
    });
  }

  test('a listener that fails on the event does not throw into the page', () => {
    const page = started({ readyState: 'loading' });
    const hostile = Object.defineProperty({}, 'reason', { get() { throw new Error('no'); } });
    assert.doesNotThrow(() => page.dispatch('unhandledrejection', hostile));
    assert.doesNotThrow(() => page.dispatch('error', null));
  });
});

describe('sending', () => {
  test('a document sends at most 80 events, the ready event among them', () => {
    const page = started();
    for (let i = 0; i < 100; i += 1) failedImage(page, `ovapp://localhost/${i}.png`);
    const events = page.events();
    assert.equal(events.length, 80);
    assert.equal(events[0].kind, 'ready');
    assert.equal(events[79].src, 'ovapp://localhost/78.png');
  });

  test('the ready event after the 80th is dropped too', () => {
    const page = started({ readyState: 'loading' });
    for (let i = 0; i < 100; i += 1) failedImage(page, `ovapp://localhost/${i}.png`);
    page.dispatch('load', {});
    const events = page.events();
    assert.equal(events.length, 80);
    assert.ok(events.every((e) => e.kind === 'resource_error'));
  });

  test('while the bridge is missing, events wait and go out in order once it is there', () => {
    const page = started({ bridge: false });
    uncaught(page, new Error('first'));
    failedImage(page, 'ovapp://localhost/second.png');
    assert.equal(page.calls.length, 0);
    assert.equal(page.pendingTimers(), 1, 'one retry timer, however many events wait');
    page.advance(750);
    assert.equal(page.pendingTimers(), 1, 'the retry repeats every 250 ms');
    page.installBridge();
    page.advance(249);
    assert.equal(page.calls.length, 0);
    page.advance(1);
    assert.deepEqual(page.events().map((e) => e.kind), ['ready', 'error', 'resource_error']);
    assert.equal(page.events()[1].message, 'first');
    assert.equal(page.pendingTimers(), 0);
    failedImage(page, 'ovapp://localhost/third.png');
    assert.equal(page.calls.length, 4, 'with the bridge there, an event goes out at once');
  });

  test('an event accepted while the bridge is there is sent before the retry timer fires', () => {
    const page = started({ bridge: false, readyState: 'loading' });
    failedImage(page, 'ovapp://localhost/a.png');
    page.installBridge();
    failedImage(page, 'ovapp://localhost/b.png');
    assert.deepEqual(page.events().map((e) => e.src), ['ovapp://localhost/a.png', 'ovapp://localhost/b.png']);
    page.advance(250);
    assert.equal(page.calls.length, 2);
  });

  test('a refused call and a rejected reply are swallowed and later events still go out', async () => {
    let attempt = 0;
    const page = started({
      readyState: 'loading',
      invoke() {
        attempt += 1;
        if (attempt === 1) throw new Error('bridge refused');
        return Promise.reject('Command diagnostics_webview_event not allowed');
      },
    });
    assert.doesNotThrow(() => failedImage(page, 'ovapp://localhost/a.png'));
    failedImage(page, 'ovapp://localhost/b.png');
    failedImage(page, 'ovapp://localhost/c.png');
    assert.equal(page.calls.length, 3);
    // A rejection left unhandled would fail this test run.
    await new Promise((resolve) => setImmediate(resolve));
  });
});
