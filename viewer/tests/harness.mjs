// Browser harness for the page tests: headless Debian Chromium through playwright-core, the page
// served by server.mjs, native commands answered by a test bridge injected before any script.
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';

export async function launch(extraArgs = []) {
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist', ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args, headless: true });
}

// The stub of the shell's page globals. `cfg` is plain data: {desktop, probeConfig, probe,
// probeByPath, crushed, crush, files, dialogAnswer, dialogAnswers (one per call), saveAnswer
// (the save dialog's path), convert, convertIfc, fail (command -> error text), hold (commands
// whose answers wait for __bridge.release), native (commands answered by the real command
// handler: openPage's `native` option)}. Calls and written files are kept in window.__bridge.
function installBridge(cfg) {
  const b = { calls: [], files: {}, listeners: {}, held: {}, cfg };
  window.__bridge = b;
  if (!cfg.desktop) return;
  const answers = {
    probe_glb: (a) => cfg.probeByPath?.[a.path] ?? cfg.probe ?? { ok: true, total_mb: 1, json_mb: 0.5, needs_crush: false },
    crushed_paths: () => cfg.crushed ?? null,
    crush_glb: () => { if (cfg.crush) return cfg.crush; throw 'crush unavailable'; },
    probe_config: () => cfg.probeConfig ?? ['', '', 25, '', '', '', '', '', '', '', '', '', '', ''],
    read_text_file: (a) => { if (a.path in b.files) return b.files[a.path]; throw 'No such file or directory (os error 2)'; },
    write_text_file: (a) => { b.files[a.path] = a.contents; return null; },
    append_text_file: (a) => { b.files[a.path] = (b.files[a.path] ?? '') + a.contents; return null; },
    write_binary_file: (a) => { b.files[a.path] = { bytes: a.contents.length, head: a.contents.slice(0, 8), data: a.contents }; return null; },
    'plugin:dialog|open': () => (Array.isArray(cfg.dialogAnswers) ? cfg.dialogAnswers.shift() ?? null : cfg.dialogAnswer ?? null),
    'plugin:dialog|save': () => cfg.saveAnswer ?? null,
    'plugin:shell|open': () => null,
    convert_skp: (a) => cfg.convert ?? { glb: a.path.replace(/\.skp$/i, '.glb'), seconds: 1.25 },
    convert_ifc: (a) => cfg.convertIfc ?? { glb: a.path + '.glb', seconds: 0 },
    cancel_convert: () => null,
  };
  const native = async (cmd, a) => {
    const r = await window.__nativeCommand(cmd, a);
    if (!r.ok) throw r.error;
    return r.value;
  };
  const answerOf = (cmd) => (cfg.native?.includes(cmd) ? (a) => native(cmd, a) : answers[cmd]);
  const invoke = async (cmd, args) => {
    b.calls.push([cmd, args]);
    await null;
    const f = answerOf(cmd);
    if (!f) throw cmd + ' not answered by the test bridge';
    if (cfg.hold?.includes(cmd)) {
      return new Promise((resolve, reject) => (b.held[cmd] ??= []).push({ resolve, reject, args: args ?? {} }));
    }
    if (cfg.fail && cmd in cfg.fail) throw cfg.fail[cmd];
    return f(args ?? {});
  };
  // Answers the oldest held call of a command: with `error` it fails with that text, else with
  // `value` or the stub's usual answer.
  b.release = (cmd, value, error) => {
    const h = b.held[cmd]?.shift();
    if (!h) return false;
    if (error !== undefined) h.reject(error);
    else h.resolve(value ?? answerOf(cmd)(h.args));
    return true;
  };
  const convertFileSrc = (p) => location.origin + '/__asset/' + encodeURIComponent(p);
  const listen = async (name, cb) => {
    (b.listeners[name] ??= []).push(cb);
    return () => { b.listeners[name] = b.listeners[name].filter((x) => x !== cb); };
  };
  b.emit = (name, payload) => { for (const cb of b.listeners[name] ?? []) cb({ event: name, payload }); };
  window.__MOXILYN_BRIDGE__ = cfg.bridgeListen ? { invoke, convertFileSrc, listen } : { invoke, convertFileSrc };
  window.__MOXILYN__ = { invoke, convertFileSrc, event: { listen } };
}

// Opens the page; answers {browser, server, page, base, errors}. `native(cmd, args)` answers the
// bridge's `native` commands ({ok, value} or {ok: false, error}), e.g. startCommandSession's call.
export async function openPage({ bridge = { desktop: true }, rewrite = true, browser, viewport,
  waitReady = true, beforeGoto, gotoWait = 'load', native } = {}) {
  const ownBrowser = !browser;
  browser ??= await launch();
  const server = await startServer({ rewrite });
  const base = `http://127.0.0.1:${server.address().port}`;
  const context = await browser.newContext({ viewport: viewport ?? { width: 1000, height: 700 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (process.env.PAGE_LOG) console.log('[page]', m.text()); });
  if (native) await page.exposeFunction('__nativeCommand', native);
  await page.addInitScript(installBridge, bridge);
  if (beforeGoto) await beforeGoto(page);
  await page.goto(base + '/index.html', { waitUntil: gotoWait });
  if (waitReady) await page.waitForFunction(() => !!window.reader && !!window.__readerTest, null, { timeout: 20000 });
  const close = async () => { await context.close(); server.close(); if (ownBrowser) await browser.close(); };
  return { browser, server, page, base, errors, close };
}

// Loads a model by path on the desktop road and waits for "reader-loaded" or the error.
export async function loadPath(page, p) {
  return page.evaluate((p) => new Promise((resolve) => {
    const ok = (e) => { done(); resolve({ ok: true, detail: e.detail }); };
    const bad = (e) => { done(); resolve({ ok: false, detail: e.detail }); };
    const done = () => { window.removeEventListener('reader-loaded', ok); window.removeEventListener('reader-load-error', bad); };
    window.addEventListener('reader-loaded', ok);
    window.addEventListener('reader-load-error', bad);
    window.reader.openPath(p).catch(() => {});
  }), p);
}

// Polls from Node (page timers may run on a fake clock).
export async function until(page, fn, arg, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    try { if (await page.evaluate(fn, arg)) return; } catch { /* page still loading */ }
    if (Date.now() > end) throw new Error('timed out waiting for ' + fn);
    await new Promise((r) => setTimeout(r, 50));
  }
}
