// Node stand-in for the viewer core around the automation module: the module's text, unchanged
// but for its import specifiers, is joined behind plain declarations of the core bindings it
// reads, the way the shell appends it to the core. `loadAutomation()` answers
// {qw3d, core, calls, dom}: `core.set(name, value)` replaces a binding, `calls` records the
// native commands and the core functions the module called.
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { RecordingCanvas } from '../../elevation/tests/recording-canvas.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const REPO = path.resolve(HERE, '../../..');
const url = (p) => pathToFileURL(p).href;
const THREE_URL = url(path.join(REPO, 'node_modules/three/build/three.module.js'));

// Bindings a test may replace.
const SETTABLE = ['currentModel', 'currentModelPath', 'sidecarData', 'totalTriangles', 'secActive', 'secDepth',
  'IS_DESKTOP', 'nativeInvoke', 'loadFileFromPath'];

class FakeElement {
  constructor(id) { this.id = id; this.value = ''; this.checked = false; this.disabled = false; this.textContent = ''; this.width = 0; this.height = 0; this._cls = new Set(); }
  get classList() {
    const c = this._cls;
    return { contains: (n) => c.has(n), add: (n) => c.add(n), remove: (n) => c.delete(n), toggle: (n, on) => (on ?? !c.has(n) ? c.add(n) : c.delete(n)) };
  }
  querySelector(sel) { return sel === '.ov-msg' ? (this._msg ??= new FakeElement('')) : null; }
}

// The Elevation dialog's parts that the module reads and writes, by their selectors.
export function fakeElevationDialog() {
  const parts = {};
  for (const f of ['height', 'resolution', 'north', 'selection']) parts[`[data-field="${f}"]`] = new FakeElement(f);
  parts['[data-action="cancel"]'] = Object.assign(new FakeElement('cancel'), { disabled: true });
  parts['[role="status"]'] = new FakeElement('status');
  const buttons = [new FakeElement('export'), Object.assign(new FakeElement('close'), { disabled: false })];
  return {
    parts,
    querySelector: (sel) => parts[sel] ?? null,
    querySelectorAll: () => [...Object.values(parts), ...buttons],
  };
}

// A canvas whose PNG is the text "PNG" and its size.
class PngCanvas extends RecordingCanvas {
  toDataURL() { return 'data:image/png;base64,' + Buffer.from(`PNG ${this.width}x${this.height}`).toString('base64'); }
}

function fakeDom() {
  const els = new Map();
  for (const id of ['overlay', 'vtoast', 'sax', 'sdep', 'sflip', 'scolor', 'shlr', 'shh', 'cv']) els.set(id, new FakeElement(id));
  els.get('sax').value = 'z';
  els.get('sdep').value = '10000';
  els.get('scolor').value = 'none';
  els.get('overlay').classList.add('hd');
  const dom = {
    els, dialog: null,
    getElementById: (id) => els.get(id) ?? null,
    querySelector: (sel) => (sel === '.qw3d-elevation' ? dom.dialog : null),
    createElement: (tag) => (tag === 'canvas' ? new PngCanvas() : new FakeElement('')),
  };
  return dom;
}

function coreText(moduleText) {
  const setters = SETTABLE.map((n) => `case '${n}': ${n} = v; break;`).join(' ');
  return `import * as THREE from '${THREE_URL}';
const __fake = globalThis.__fakeCore;
let currentModel = null, currentModelPath = null, sidecarData = null, totalTriangles = 0;
let secActive = false, secDepth = 10000, IS_DESKTOP = true;
let nativeInvoke = (cmd, args) => __fake.native(cmd, args);
let loadFileFromPath = (p) => __fake.call('loadFileFromPath', p);
const bounds = new THREE.Box3();
const PS = { entries: [], boxes: [], selected: new Set(), byKey: new Map(), batchOf: new Map(), overlay: [] };
const overlay = document.getElementById('overlay');
const canvas = document.getElementById('cv');
const scene = {}, camera = { updateMatrixWorld() {} };
const renderer = { render: () => __fake.call('render') };
const psAliveCount = () => PS.entries.filter((e) => e.alive).length;
const psSelectKeys = (keys, mode) => { __fake.call('psSelectKeys', [...keys], mode); if (mode === 'replace') PS.selected.clear(); for (const k of keys) PS.selected.add(k); };
const psMarquee = (...a) => __fake.call('psMarquee', ...a);
const psApplyVisibility = () => __fake.call('psApplyVisibility');
const indexChanged = (m) => __fake.call('indexChanged', m);
const isOverlay = (o) => !!o.userData.psOverlay;
const invalidate = () => {};
const dataUrlBytes = (u) => [...Buffer.from(u.slice(u.indexOf(',') + 1), 'base64')];
export function __set(n, v) { switch (n) { ${setters} default: throw new Error('not settable: ' + n); } }
export const __get = { PS, bounds, THREE };
${moduleText}`;
}

// Rewrites the module's imports to files beside this one (or the given stand-ins).
function moduleText(imports = {}) {
  let text = readFileSync(path.join(HERE, '../qw3d-automation.js'), 'utf8');
  const targets = {
    './qw3d-api.js': url(path.join(HERE, '../qw3d-api.js')),
    './qw3d-elevation.js': url(path.join(REPO, 'viewer/elevation/qw3d-elevation.js')),
    ...imports,
  };
  for (const [from, to] of Object.entries(targets)) text = text.split(`"${from}"`).join(`"${to}"`);
  return text;
}

let serial = 0;
export async function loadAutomation({ imports, native } = {}) {
  const calls = [];
  const answers = { ...native };
  const dom = fakeDom();
  globalThis.document = dom;
  const win = new EventTarget();
  win.reader = { setVisible: (o, on) => { o.visible = !!on; } };
  for (const name of ['toggleSec', 'updSec', 'updSecFromHeight']) win[name] = () => calls.push([name]);
  globalThis.window = win;
  globalThis.__fakeCore = {
    call: (name, ...args) => { calls.push([name, ...args]); },
    native: async (cmd, args) => {
      calls.push([cmd, args]);
      const a = answers[cmd];
      if (a === undefined) throw cmd + ' not answered';
      return typeof a === 'function' ? a(args) : a;
    },
  };
  const dir = mkdtempSync(path.join(tmpdir(), 'qw3d-core-'));
  const file = path.join(dir, `core-${serial++}.mjs`);
  writeFileSync(file, coreText(moduleText(imports)));
  try {
    const core = await import(url(file));
    return { qw3d: win.qw3d, core: { set: core.__set, ...core.__get }, calls, dom, window: win, answers };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
