// Window driver for real-window tests: runs the real moxilyn (its test build with a driver
// channel, moxilyn_window_host) under a private Xvfb with private user folders, evaluates page
// script in the real window, takes screenshots, sends real pointer and key input with xdotool,
// and drives GTK file dialogs. See README.md beside it.
//
//   const win = await launchWindow({ args: [model] });
//   await win.waitFor(() => window.reader?.meshes?.().length > 0);
//   await win.click(800, 500);
//   await win.screenshot('/tmp/shot.png');
//   await win.close();
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, existsSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(HERE, '../../..');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function hostProgram(given) {
  const host = given ?? process.env.MOXILYN_WINDOW_HOST ?? path.join(REPO, 'build/shell/app/tests/moxilyn_window_host');
  if (!existsSync(host)) throw new Error('the window host is not built: ' + host);
  return host;
}

// A private X server; -displayfd lets it pick a free display, so parallel tests never race.
async function startXvfb(dir, log) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  xvfb.stderr.on('data', (d) => log.push(String(d)));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => {
      xvfb.kill();
      reject(new Error('Xvfb gave no display within 10 s: ' + log.join('')));
    }, 10000);
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); resolve(':' + text.trim()); }
    });
    xvfb.on('exit', (code) => { clearTimeout(timer); reject(new Error('Xvfb ended (' + code + '): ' + log.join(''))); });
  });
  return { xvfb, display };
}

// Private user folders: a home, web data, settings, logs and the download folder, all under `dir`.
function userFolders(dir) {
  const f = {
    home: path.join(dir, 'home'), data: path.join(dir, 'data'), cache: path.join(dir, 'cache'),
    config: path.join(dir, 'config'), state: path.join(dir, 'state'), downloads: path.join(dir, 'Downloads'),
  };
  for (const p of Object.values(f)) mkdirSync(p, { recursive: true });
  writeFileSync(path.join(f.config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${f.downloads}"\n`);
  return f;
}

// Lines of JSON to the host and back, matched by id.
class Channel {
  constructor(socket) {
    this.socket = socket;
    this.next = 1;
    this.waiting = new Map();
    let buffered = '';
    socket.setEncoding('utf8');
    socket.on('data', (d) => {
      buffered += d;
      for (let nl = buffered.indexOf('\n'); nl >= 0; nl = buffered.indexOf('\n')) {
        const line = buffered.slice(0, nl);
        buffered = buffered.slice(nl + 1);
        const r = JSON.parse(line);
        const w = this.waiting.get(r.id);
        if (!w) continue;
        this.waiting.delete(r.id);
        if (r.ok) w.resolve(r.value); else w.reject(new Error(r.error));
      }
    });
    socket.on('close', () => {
      for (const w of this.waiting.values()) w.reject(new Error('the window host went away'));
      this.waiting.clear();
    });
  }
  request(message) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.socket.write(JSON.stringify({ id, ...message }) + '\n');
    });
  }
}

async function connect(socketPath, host, deadline, stderr) {
  for (;;) {
    if (host.exitCode !== null || host.signalCode !== null) {
      throw new Error(`moxilyn ended before its window opened (${host.exitCode ?? host.signalCode}):\n${stderr()}`);
    }
    if (existsSync(socketPath)) {
      const socket = await new Promise((resolve) => {
        const s = net.createConnection(socketPath);
        s.once('connect', () => resolve(s));
        s.once('error', () => resolve(null));
      });
      if (socket) return new Channel(socket);
    }
    if (Date.now() > deadline) throw new Error('no driver channel within the time allowed:\n' + stderr());
    await sleep(50);
  }
}

// Page code to send: a function (called with `args`, may be async) or an expression text.
function scriptBody(fnOrExpr, args) {
  if (typeof fnOrExpr === 'function') return `return (${fnOrExpr.toString()})(...${JSON.stringify(args)});`;
  return `return (${fnOrExpr});`;
}

// Starts moxilyn under its own X server and waits until its page has started.
// options:
//   args      command-line arguments of moxilyn (e.g. a model path)
//   env       extra environment of moxilyn (e.g. {MOXILYN_DUCTREL: ...}); the driver sets
//             DISPLAY, the user folders (HOME, XDG_*), GTK_USE_PORTAL=0 and the channel itself
//   host      the host program (default: MOXILYN_WINDOW_HOST, else the build folder's)
//   timeout   ms for the window and page to come up (default 60000)
//   keep      keep the scratch folder after close (for looking at screenshots)
//   prepare   called with the user folders ({home, data, cache, config, state, downloads}) before
//             moxilyn starts, e.g. to register a desktop handler for links
// Answers a Window (below). A moxilyn that ends early (a bad model argument) rejects with its
// exit code and standard error.
export async function launchWindow(options = {}) {
  const timeout = options.timeout ?? 60000;
  const program = hostProgram(options.host);
  const dir = mkdtempSync(path.join(os.tmpdir(), 'moxilyn-window-'));
  const log = [];
  let xvfb, display;
  try {
    ({ xvfb, display } = await startXvfb(dir, log));
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const folders = userFolders(dir);
  options.prepare?.(folders);
  const socketPath = path.join(dir, 'driver.sock');
  const env = {
    ...process.env,
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    GTK_USE_PORTAL: '0',
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
    // The web view's helper processes outlive moxilyn for a moment; without a shader cache
    // they leave nothing behind in the scratch folder.
    MESA_SHADER_CACHE_DISABLE: 'true',
    // A folder chooser without a folder of its own starts at home: a private one, so that an
    // Open pressed there never picks the user's.
    HOME: folders.home,
    XDG_DATA_HOME: folders.data,
    XDG_CACHE_HOME: folders.cache,
    XDG_CONFIG_HOME: folders.config,
    XDG_STATE_HOME: folders.state,
    MOXILYN_DRIVER_SOCKET: socketPath,
    ...(options.env ?? {}),
  };
  delete env.WAYLAND_DISPLAY;
  delete env.APPDATA;
  const host = spawn(program, options.args ?? [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = [], err = [];
  host.stdout.on('data', (d) => out.push(String(d)));
  host.stderr.on('data', (d) => err.push(String(d)));
  const exited = new Promise((resolve) => host.on('exit', (code, signal) => resolve(code ?? signal)));
  const win = new Window({ dir, display, folders, host, xvfb, exited, out, err, keep: options.keep });
  try {
    win.channel = await connect(socketPath, host, Date.now() + timeout, () => err.join(''));
    await win.waitFor(() => document.readyState === 'complete' && !!window.reader, [], { timeout });
  } catch (e) {
    await win.close().catch(() => {});
    throw e;
  }
  return win;
}

export class Window {
  constructor(s) {
    Object.assign(this, s);
    this.closed = false;
    this.onExit = () => this.kill();
    process.once('exit', this.onExit);
  }

  // The private folders: {home, data, cache, config, state, downloads} (downloads is the user's
  // download folder as GLib reports it to moxilyn).
  get downloads() { return this.folders.downloads; }
  // A scratch folder of this run, removed by close().
  get scratch() { return this.dir; }
  stderr() { return this.err.join(''); }
  stdout() { return this.out.join(''); }

  // Runs page code in the real window's page and answers its JSON value; a function gets
  // `args` (JSON values) and may be async. A thrown error rejects with its message.
  eval(fnOrExpr, ...args) {
    return this.channel.request({ op: 'eval', body: scriptBody(fnOrExpr, args) });
  }

  // Polls page code until it answers a truthy value, which it returns.
  async waitFor(fnOrExpr, args = [], { timeout = 30000, interval = 100 } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        const v = await this.eval(fnOrExpr, ...args);
        if (v) return v;
      } catch (e) {
        last = e;
      }
      if (Date.now() > deadline) {
        throw new Error(`waitFor timed out after ${timeout} ms: ${String(fnOrExpr).slice(0, 200)}` +
          (last ? ` (last error: ${last.message})` : '') + '\n' + this.stderr());
      }
      await sleep(interval);
    }
  }

  // The visible top-level windows, the main one first: {title, main, kind ("window",
  // "file-chooser", "message", "dialog"), x, y, width, height, xid}; dialogs with {acceptable}
  // (their Open/Save/OK button is sensitive), file choosers with {action ("open", "save",
  // "select-folder"), folder, file} and save ones with {name}, message boxes with {text}.
  windows() { return this.channel.request({ op: 'windows' }); }

  // Writes a PNG of the main window ("main") or the whole screen with its dialogs ("screen");
  // answers {width, height}.
  async screenshot(file, { what = 'main' } = {}) {
    const [width, height] = await this.channel.request({ op: 'shot', path: path.resolve(file), what });
    return { width, height };
  }

  // xdotool on this run's display; answers its standard output.
  xdotool(...args) {
    return new Promise((resolve, reject) => {
      execFile('xdotool', args, { env: { ...process.env, DISPLAY: this.display }, timeout: 10000 }, (e, stdout, stderr) => {
        if (e) reject(new Error('xdotool ' + args.join(' ') + ': ' + (stderr || e.message))); else resolve(stdout);
      });
    });
  }

  async mainWindow() {
    const main = (await this.windows()).find((w) => w.main);
    if (!main) throw new Error('the main window is not shown');
    return main;
  }

  // Pointer input at page coordinates (CSS pixels of the main window's view, which fills it).
  async mouseMove(x, y) {
    const m = await this.mainWindow();
    // No --sync: it waits for a motion that never comes when the pointer is there already; the
    // next xdotool call reaches the server after this one anyway.
    await this.xdotool('mousemove', String(Math.round(m.x + x)), String(Math.round(m.y + y)));
  }
  async click(x, y, { button = 1, repeat = 1 } = {}) {
    await this.mouseMove(x, y);
    await this.xdotool('click', '--repeat', String(repeat), String(button));
  }
  async mouseDown(button = 1) { await this.xdotool('mousedown', String(button)); }
  async mouseUp(button = 1) { await this.xdotool('mouseup', String(button)); }
  // Presses at `from`, moves in `steps` steps to `to` and releases there.
  async drag(from, to, { button = 1, steps = 10 } = {}) {
    await this.mouseMove(from[0], from[1]);
    await this.mouseDown(button);
    for (let i = 1; i <= steps; i++) {
      await this.mouseMove(from[0] + ((to[0] - from[0]) * i) / steps, from[1] + ((to[1] - from[1]) * i) / steps);
    }
    await this.mouseUp(button);
  }
  // Wheel turns at a point: negative `clicks` up (away), positive down.
  async wheel(x, y, clicks) {
    await this.mouseMove(x, y);
    await this.xdotool('click', '--repeat', String(Math.abs(clicks)), clicks < 0 ? '4' : '5');
  }

  // Key input to the main window, or to `target` (a window from windows()): xdotool key names,
  // e.g. key('ctrl+o'), key('Escape'); type('text') types characters.
  async focus(target) {
    const w = target ?? await this.mainWindow();
    await this.xdotool('windowfocus', '--sync', String(w.xid));
  }
  async key(keys, target) {
    await this.focus(target);
    await this.xdotool('key', '--clearmodifiers', ...[keys].flat());
  }
  async type(text, target) {
    await this.focus(target);
    // xdotool types a character the keymap lacks by remapping a key for a moment, which GTK may
    // read only after the mapping is back; such characters go in through GTK's own Unicode
    // entry instead (Ctrl+Shift+U, the code in hex, space), as a user can type them.
    for (const run of text.match(/[\x20-\x7e]+|[^\x20-\x7e]/gu) ?? []) {
      if (/^[\x20-\x7e]/.test(run)) {
        await this.xdotool('type', '--delay', '20', run);
      } else {
        await this.xdotool('key', '--clearmodifiers', 'ctrl+shift+u');
        await this.xdotool('type', '--delay', '20', run.codePointAt(0).toString(16));
        await this.xdotool('key', 'space');
      }
    }
  }

  // Waits for a dialog window matching {kind, action, title, folder} (each optional; a file
  // chooser reports its folder only once it has read it); answers it.
  async waitForDialog(match = {}, { timeout = 60000 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const shown = await this.windows();
      const found = shown.find((w) => !w.main &&
        ['kind', 'action', 'title', 'folder'].every((k) => match[k] === undefined || w[k] === match[k]));
      if (found) return found;
      if (Date.now() > deadline) {
        throw new Error('no dialog ' + JSON.stringify(match) + ' within ' + timeout + ' ms (shown: ' + JSON.stringify(shown.filter((w) => !w.main)) + ')');
      }
      await sleep(100);
    }
  }
  // Waits until no window with this X id is shown.
  async waitForGone(dialog, { timeout = 60000 } = {}) {
    const deadline = Date.now() + timeout;
    while ((await this.windows()).some((w) => w.xid === dialog.xid)) {
      if (Date.now() > deadline) throw new Error('the dialog "' + dialog.title + '" is still shown');
      await sleep(100);
    }
  }

  // Types a path into a GTK file chooser as a user does: an open or folder dialog's location
  // field (Ctrl+L), a save dialog's name field (its text replaced; a full path is taken as such).
  // A folder dialog takes a folder that does not exist yet too: GTK makes it on confirming.
  // Under load a key can be lost on its way; the dialog's own reading of the field is checked
  // and the path typed again when it differs.
  async dialogTypePath(dialog, filePath) {
    const want = path.resolve(filePath);
    for (let attempt = 0; attempt < 3; attempt++) {
      if (dialog.action === 'save' || attempt > 0) await this.key('ctrl+a', dialog); else await this.key('ctrl+l', dialog);
      await this.type(filePath, dialog);
      for (let i = 0; i < 30; i++) {
        const now = (await this.windows()).find((w) => w.xid === dialog.xid);
        if (!now) throw new Error('the dialog "' + dialog.title + '" is gone');
        if (now.file === want) return;
        await sleep(100);
      }
    }
    throw new Error('the dialog "' + dialog.title + '" does not show the typed path ' + want);
  }
  // Confirms a dialog with Return (the default button: Open, Save, OK), once that button takes
  // it: a file chooser's turns sensitive only after it has looked up what was typed.
  async dialogConfirm(dialog, { timeout = 20000 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const now = (await this.windows()).find((w) => w.xid === dialog.xid);
      if (!now) throw new Error('the dialog "' + dialog.title + '" is gone');
      if (now.acceptable !== false) break;
      if (Date.now() > deadline) {
        const shot = path.join(this.dir, 'dialog-timeout.png');
        await this.screenshot(shot, { what: 'screen' }).catch(() => {});
        this.keep = true;
        // GTK's folder chooser on its Recent list (no folder shown) never takes a typed path.
        const why = now.action === 'select-folder' && !now.folder ? '; a folder chooser showing no folder never takes one' : '';
        throw new Error('the dialog "' + dialog.title + '" does not take its answer (' + JSON.stringify(now) + why + '; screen: ' + shot + ')');
      }
      await sleep(50);
    }
    await this.key('Return', dialog);
  }
  // Cancels a dialog with Escape.
  async dialogCancel(dialog) { await this.key('Escape', dialog); }
  // The whole road through a file chooser: wait for it, type the path, confirm.
  async chooseFile(filePath, match = { kind: 'file-chooser' }) {
    const d = await this.waitForDialog(match);
    await this.dialogTypePath(d, filePath);
    await this.dialogConfirm(d);
    return d;
  }

  // Closes the main window as a window manager does and answers moxilyn's exit code; then ends
  // the X server and removes the scratch folder (unless kept).
  async close({ timeout = 15000 } = {}) {
    if (this.closed) return this.code;
    try {
      if (this.channel && this.host.exitCode === null) await this.channel.request({ op: 'close' }).catch(() => {});
      let timer;
      const late = new Promise((resolve) => { timer = setTimeout(() => resolve('timeout'), timeout); });
      this.code = await Promise.race([this.exited, late]);
      clearTimeout(timer);
    } finally {
      this.kill();
    }
    for (let i = 0; i < 50 && !this.keep && existsSync(this.dir); i++) {
      await sleep(100);
      this.removeScratch();
    }
    return this.code;
  }

  removeScratch() {
    try {
      rmSync(this.dir, { recursive: true, force: true });
    } catch {
      // A helper process of the web view still writes there; close() tries again.
    }
  }

  kill() {
    if (this.closed) return;
    this.closed = true;
    process.removeListener('exit', this.onExit);
    this.channel?.socket.destroy();
    if (this.host.exitCode === null && this.host.signalCode === null) this.host.kill('SIGKILL');
    this.xvfb.kill();
    if (!this.keep) this.removeScratch();
  }
}

