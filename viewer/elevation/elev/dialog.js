// The Elevation dialog: loads the open model into the elevation worker, cuts a plan at a level,
// suggests slices for every building block, lets the user edit them next to a live key plan,
// and exports one DXF per slice plus the key plan into a folder.
import { createElevationClient } from './client.js';
import { normalizeSlice } from './slices.js';
import { elevationFilename, KEY_PLAN_NAME } from './names.js';
import { drawElevationKeyPlan } from './key-plan.js';
import { snapshotElevationModel } from './snapshot.js';
import { outputFolder } from './output.js';
import { dialogStyle } from './dialog-style.js';

const FACES = [
  { value: 'x+', text: 'X \u2192', axis: 'x', flip: true },
  { value: 'x-', text: 'X \u2190', axis: 'x', flip: false },
  { value: 'y+', text: 'Y \u2192', axis: 'y', flip: true },
  { value: 'y-', text: 'Y \u2190', axis: 'y', flip: false },
  { value: 'angle', text: 'View angle (\u00b0)' },
];
const NUMBER_COLUMNS = ['cut', 'depth', 'lo', 'hi'];
const DEG = 180 / Math.PI;

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'text') e.textContent = v;
    else if (k === 'className') e.className = v;
    else if (k.startsWith('data-') || k === 'role' || k === 'title' || k === 'type' || k === 'step' || k === 'min') e.setAttribute(k, v === true ? '' : v);
    else e[k] = v;
  }
  for (const c of children) if (c) e.append(c);
  return e;
}

const faceOf = (s) => (s.angle !== undefined ? 'angle' : FACES.find((f) => f.axis === s.axis && f.flip === !!s.flip)?.value ?? 'x+');
const grouped = (n) => Number(n).toLocaleString();
const numberOf = (text) => (String(text).trim() === '' ? NaN : Number(text));
const isFileObject = (v) => typeof Blob !== 'undefined' && v instanceof Blob;
const isSceneNode = (v) => v && typeof v.traverse === 'function';

// A selection as a crop region [min x, min y, max x, max y]: a box, something with bounds, or
// four numbers.
function regionOf(sel) {
  if (!sel) return null;
  if (sel.min && sel.max) return [sel.min.x, sel.min.y, sel.max.x, sel.max.y];
  if (sel.bounds) return regionOf(sel.bounds);
  if (sel.length === 4) return [sel[0], sel[1], sel[2], sel[3]];
  if (sel.length === 6) return [sel[0], sel[1], sel[3], sel[4]];
  return null;
}

// The face choice applied to a copy of a slice: angle form <-> axis form keeps the shaded area.
function withFace(slice, value) {
  const next = { ...slice };
  if (value === 'angle') {
    if (slice.angle !== undefined) return next;
    const n = normalizeSlice(slice);
    delete next.axis; delete next.flip;
    return Object.assign(next, { angle: Math.atan2(n.ny, n.nx) * DEG, cut: n.offset, lo: n.hlo, hi: n.hhi });
  }
  const face = FACES.find((f) => f.value === value);
  if (slice.angle !== undefined) {
    const n = normalizeSlice(slice);
    const reversed = (face.axis === 'y' && !face.flip) || (face.axis === 'x' && face.flip);
    delete next.angle;
    Object.assign(next, { cut: n.offset * (face.flip ? 1 : -1) + 0, lo: reversed ? 0 - n.hhi : n.hlo, hi: reversed ? 0 - n.hlo : n.hhi });
  }
  next.axis = face.axis;
  next.flip = face.flip;
  return next;
}

export function registerElevation(options = {}) {
  if (typeof options.getModel !== 'function') throw new Error('registerElevation requires getModel().');
  const { getModel, getSelection, getLevelHint } = options;
  const invoke = 'invoke' in options ? options.invoke : (window.__MOXILYN_BRIDGE__?.invoke ?? null);
  const host = options.host ?? document.body;

  let button = options.button;
  const ownButton = !button;
  if (ownButton) {
    button = el('button', { type: 'button', text: 'Elevation', title: 'Export DXF elevations and a key-plan image' });
    host.appendChild(button);
  }

  const st = { plan: null, slices: [], loaded: false, key: undefined, source: undefined, busy: false, disposed: false, signal: null, levelTyped: false };
  const client = createElevationClient({ onProgress: (p) => status(progressText(p)) });

  // Markup.
  const field = (name, attrs) => el('input', { 'data-field': name, ...attrs });
  const f = {
    height: field('height', { type: 'number', step: '1000', value: '30000' }),
    resolution: field('resolution', { type: 'number', min: '1', step: '1', value: '25' }),
    north: field('north', { type: 'number', step: '1', value: '0' }),
    selection: field('selection', { type: 'checkbox' }),
  };
  const btn = (text, attrs = {}) => el('button', { type: 'button', text, ...attrs });
  const b = {
    close: btn('Close', { 'data-action': 'close' }),
    suggest: btn('Suggest slices', { 'data-action': 'suggest' }),
    angled: btn('Add angled face', { 'data-action': 'add-angled' }),
    exportAll: btn('Export all + key plan', { 'data-action': 'export', className: 'primary' }),
    cancel: btn('Cancel', { 'data-action': 'cancel' }),
  };
  const lab = (text, input) => el('label', {}, el('span', { text }), input);
  const blockRow = el('div', { className: 'qe-blocks' });
  const tbody = el('tbody');
  const table = el('table', {},
    el('thead', {}, el('tr', {}, ...['Export', 'ID', 'Face', 'Position', 'Depth', 'Range from', 'To', 'DXF name', ''].map((t) => el('th', { text: t })))),
    tbody);
  const preview = el('canvas', { className: 'qe-preview', width: 1920, height: 1000 });
  const statusLine = el('div', { role: 'status', className: 'qe-status' });
  const dialog = el('dialog', { className: 'qw3d-elevation' },
    el('style', { text: dialogStyle }),
    el('header', {}, el('h2', { text: 'Elevation' }), b.close),
    el('div', { className: 'qe-settings' },
      lab('Level (mm)', f.height), lab('mm/px', f.resolution), lab('North angle from +Y (\u00b0)', f.north),
      el('label', { className: 'qe-check' }, f.selection, el('span', { text: 'Within selected block' })), b.suggest),
    blockRow,
    el('div', { className: 'qe-table' }, table),
    preview,
    // Buttons and status stay in view at the bottom while the table and preview scroll.
    el('div', { className: 'qe-bottom' }, el('footer', {}, b.angled, b.exportAll, b.cancel), statusLine));
  (document.body ?? host).appendChild(dialog);
  b.cancel.disabled = true;

  function status(text, error = false) {
    statusLine.textContent = text;
    statusLine.classList.toggle('error', error);
  }

  function progressText(p) {
    if (p.phase === 'load') return 'Loading model for elevation: ' + p.stage + '\u2026';
    if (p.phase === 'depth') return 'Hidden-line removal: ' + grouped(p.triangles) + ' triangles \u00b7 ' + p.width + ' \u00d7 ' + p.height + ' cells';
    if (p.phase === 'edges') return 'Extracting visible lines: ' + grouped(p.lines) + ' lines \u00b7 ' + p.done + '/' + p.total + ' geometry parts';
    return statusLine.textContent;
  }

  function setRunning(running) {
    for (const c of dialog.querySelectorAll('button, input, select')) c.disabled = running;
    b.close.disabled = false;
    b.cancel.disabled = !running;
  }

  const check = (signal) => { if (signal.cancelled) throw signal.reason; };

  // One action at a time; a second is refused silently.
  function runAction(fn) {
    if (st.busy || st.disposed) return Promise.resolve();
    st.busy = true;
    const signal = { cancelled: false, reason: null };
    st.signal = signal;
    setRunning(true);
    return (async () => {
      try {
        await fn(signal);
        check(signal);
      } catch (e) {
        if (!st.disposed) status(e?.message ?? String(e), true);
      } finally {
        st.busy = false;
        st.signal = null;
        if (!st.disposed) setRunning(false);
      }
    })();
  }

  function cancelAction() {
    if (!st.busy || !st.signal) return;
    const reason = new Error('Elevation cancelled.');
    st.signal.cancelled = true;
    st.signal.reason = reason;
    client.cancel(reason);
    st.loaded = false;
    status('Processing cancelled. Click Suggest slices to reload.');
  }

  function clearPlan() {
    st.plan = null;
    st.slices = [];
    blockRow.replaceChildren();
    tbody.replaceChildren();
  }

  async function ensureModel(signal) {
    const input = getModel();
    if (!input) { clearPlan(); throw new Error('Open a model first.'); }
    const source = input.source ?? input;
    const key = input.key ?? source;
    if (st.loaded && key === st.key && source === st.source) return;
    clearPlan();
    st.loaded = false;
    status('Reading model for elevation\u2026');
    if (input.model && input.source) {
      status('Reading source GLB in worker\u2026');
      try {
        const bytes = isFileObject(input.source) ? new Uint8Array(await input.source.arrayBuffer()) : input.source;
        check(signal);
        await client.load(bytes);
      } catch (e) {
        if (signal.cancelled) throw signal.reason;
        status('Worker could not read the GLB directly (' + (e?.message ?? String(e)) + '); taking geometry from the viewer\u2026');
        await client.loadModel(snapshotElevationModel(input.model));
      }
    } else if (isSceneNode(input)) {
      await client.loadModel(snapshotElevationModel(input));
    } else if (input.geometries && input.placements) {
      await client.loadModel(input);
    } else {
      await client.load(source);
    }
    check(signal);
    st.loaded = true;
    st.key = key;
    st.source = source;
  }

  async function suggest(signal) {
    clearPlan();
    await ensureModel(signal);
    let region;
    if (f.selection.checked) {
      region = regionOf(getSelection?.());
      if (!region) throw new Error('Select a block in the model first.');
    }
    const height = numberOf(f.height.value);
    if (!Number.isFinite(height)) throw new Error('Enter the plan level.');
    status('Cutting the plan and detecting building blocks\u2026');
    const plan = await client.plan(region ? { height, bounds: region } : { height });
    check(signal);
    st.plan = plan;
    st.slices = plan.blocks.flatMap((bl) => bl.slices.map((s) => ({ ...s })));
    buildBlocks();
    buildTable();
    status('Found ' + plan.blocks.length + ' building blocks and suggested ' + st.slices.length
      + ' slices. Adjust position, depth or horizontal range in the table before exporting.');
  }

  function buildBlocks() {
    blockRow.replaceChildren();
    for (const bl of st.plan?.blocks ?? []) {
      const box = el('input', { type: 'checkbox', checked: true, 'data-block': bl.id });
      box.addEventListener('change', () => {
        for (const s of st.slices) if (s.block === bl.id) s.enabled = box.checked;
        buildTable();
      });
      blockRow.append(el('label', { className: 'qe-check' }, box, el('span', { text: bl.name + ' (' + bl.slices.length + ' slices)' })));
    }
  }

  function readNorth() {
    const n = numberOf(f.north.value);
    if (!Number.isFinite(n)) throw new Error('Enter the north angle.');
    return n;
  }

  // The key plan of the enabled slices, then every row's file name for the north angle.
  function redrawPreview() {
    let north;
    try { north = readNorth(); } catch (e) {
      for (const cell of tbody.querySelectorAll('[data-name]')) { cell.textContent = e.message; cell.title = e.message; }
      return;
    }
    const enabled = st.slices.filter((s) => s.enabled !== false);
    if (st.plan && enabled.length) {
      try { drawElevationKeyPlan(preview, st.plan, st.slices, north); } catch (e) { status(e.message, true); }
    }
    tbody.querySelectorAll('tr').forEach((row, i) => {
      const cell = row.querySelector('[data-name]');
      let name;
      try { name = elevationFilename(st.slices[i], north); } catch (e) { name = e.message; }
      cell.textContent = name;
      cell.title = name;
    });
  }

  // Edits work on a copy: it replaces the slice only once it normalises.
  function edit(i, change, rebuild) {
    let next;
    try {
      next = change({ ...st.slices[i] });
      normalizeSlice(next);
    } catch (e) {
      status(e.message, true);
      buildTable();
      return;
    }
    st.slices[i] = next;
    if (rebuild) buildTable(); else redrawPreview();
    status('Slice updated. Check the shaded area before exporting.');
  }

  function buildTable() {
    tbody.replaceChildren();
    st.slices.forEach((s, i) => {
      const enabled = el('input', { type: 'checkbox', checked: s.enabled !== false, 'data-col': 'enabled' });
      enabled.addEventListener('change', () => edit(i, (c) => ({ ...c, enabled: enabled.checked }), false));
      const id = el('input', { type: 'text', value: s.id ?? '', 'data-col': 'id' });
      id.addEventListener('change', () => edit(i, (c) => ({ ...c, id: id.value }), false));
      const face = el('select', { 'data-col': 'face' }, ...FACES.map((o) => el('option', { value: o.value, text: o.text })));
      face.value = faceOf(s);
      face.addEventListener('change', () => edit(i, (c) => withFace(c, face.value), true));
      const angle = el('input', { type: 'number', step: '1', value: s.angle !== undefined ? String(+s.angle.toFixed(6)) : '', 'data-col': 'angle' });
      angle.hidden = s.angle === undefined;
      angle.addEventListener('change', () => edit(i, (c) => ({ ...c, angle: numberField(angle) }), false));
      const cells = NUMBER_COLUMNS.map((k) => {
        const input = el('input', { type: 'number', step: '100', value: String(s[k]), 'data-col': k });
        input.addEventListener('change', () => edit(i, (c) => ({ ...c, [k]: numberField(input) }), false));
        return el('td', {}, input);
      });
      const del = el('button', { type: 'button', text: '\u00d7', title: 'Delete this slice', 'data-col': 'delete' });
      del.addEventListener('click', () => { st.slices.splice(i, 1); buildTable(); });
      tbody.append(el('tr', {}, el('td', {}, enabled), el('td', {}, id), el('td', {}, face, angle), ...cells,
        el('td', { 'data-name': true, className: 'qe-name' }), el('td', {}, del)));
    });
    redrawPreview();
    if (st.busy) setRunning(true);
  }

  function numberField(input) {
    if (String(input.value).trim() === '') throw new Error('Slice coordinates cannot be empty.');
    return Number(input.value);
  }

  function addAngled() {
    const first = st.plan?.blocks?.[0];
    if (!first) { status('Suggest slices before adding an angled face.', true); return; }
    const [x0, y0, x1, y1] = first.bounds;
    st.slices.push({
      id: 'M' + (st.slices.length + 1), block: first.id, angle: 0, cut: x0 - 1000, depth: (x1 - x0) / 2 + 1000,
      lo: -y1 - 1000, hi: -y0 + 1000, label: 'Angled face', enabled: true,
    });
    buildTable();
  }

  async function exportAll(signal) {
    await ensureModel(signal);
    const north = readNorth();
    const resolution = numberOf(f.resolution.value);
    const enabled = st.slices.filter((s) => s.enabled !== false);
    if (!st.plan || !enabled.length) throw new Error('Suggest or add at least one slice.');
    const jobs = enabled.map((s) => ({ slice: { ...s, resolution }, name: elevationFilename(s, north) }));
    for (const j of jobs) normalizeSlice(j.slice);
    const seen = new Set();
    for (const j of jobs) {
      const k = j.name.toLowerCase();
      if (seen.has(k)) throw new Error('Duplicate DXF name: ' + j.name);
      seen.add(k);
    }
    const out = await outputFolder(invoke, [...jobs.map((j) => j.name), KEY_PLAN_NAME]);
    check(signal);
    let lines = 0;
    for (const [i, j] of jobs.entries()) {
      let writer;
      try {
        writer = await out.file(j.name);
        check(signal);
        const r = await client.exportDxf(j.slice, (chunk) => writer.write(chunk));
        check(signal);
        await writer.close();
        lines += r.lines;
      } catch (e) {
        // The worker may have been stopped: the model must be loaded again.
        st.loaded = false;
        if (writer?.abort) await writer.abort();
        throw signal.cancelled ? signal.reason : e;
      }
      status('Saved ' + (i + 1) + '/' + jobs.length + ': ' + j.name);
    }
    check(signal);
    drawElevationKeyPlan(preview, st.plan, enabled, north);
    const blob = await new Promise((resolve) => preview.toBlob(resolve, 'image/png'));
    if (!blob) throw new Error('Could not create the key-plan image.');
    await out.png(KEY_PLAN_NAME, new Uint8Array(await blob.arrayBuffer()));
    status('Exported ' + jobs.length + ' DXF (' + grouped(lines) + ' lines) + ' + KEY_PLAN_NAME + ' to ' + out.label + '.');
  }

  // Wiring.
  const onButton = () => controller.open();
  button.addEventListener('click', onButton);
  f.height.addEventListener('input', () => { st.levelTyped = true; });
  f.north.addEventListener('input', () => redrawPreview());
  b.suggest.addEventListener('click', () => runAction(suggest));
  b.angled.addEventListener('click', () => addAngled());
  b.exportAll.addEventListener('click', () => runAction(exportAll));
  b.cancel.addEventListener('click', () => cancelAction());
  const closeDialog = () => { cancelAction(); if (dialog.open) dialog.close(); };
  b.close.addEventListener('click', closeDialog);
  dialog.addEventListener('cancel', (e) => { e.preventDefault(); closeDialog(); });

  const controller = {
    button,
    client,
    get plan() { return st.plan; },
    get slices() { return st.slices; },
    open() {
      if (st.disposed) return Promise.resolve();
      const hint = getLevelHint?.();
      if (typeof hint === 'number' && Number.isFinite(hint) && !st.levelTyped) f.height.value = String(hint);
      if (!dialog.open) dialog.showModal();
      return runAction(async (signal) => {
        await ensureModel(signal);
        if (!st.plan) await suggest(signal);
      });
    },
    refresh() {
      st.loaded = false;
      if (st.busy) return Promise.resolve();
      return runAction(suggest);
    },
    dispose() {
      cancelAction();
      st.disposed = true;
      client.dispose();
      button.removeEventListener('click', onButton);
      if (dialog.open) dialog.close();
      dialog.remove();
      if (ownButton) button.remove();
    },
  };
  return controller;
}
