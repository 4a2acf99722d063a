
// Automation module: appended by the native shell to the end of the viewer core's inline module
// (it is not served on its own), so it reads and drives the core's module-level bindings
// directly. Every top-level name carries the __qw3d prefix: it shares the core's one scope.
import { installQw3dApi, captureNativeLogs } from "./qw3d-api.js";
import { drawElevationKeyPlan, elevationFilename } from "./qw3d-elevation.js";

const __QW3D_LOAD_LIMIT_MS = 1800000;
const __QW3D_LOAD_FAILED = /not a valid glb|probe_glb failed|fetch failed|crush failed|^error:/i;
const __QW3D_MODES = ['replace', 'add', 'sub'];
const __QW3D_COLOR_BY = { none: 'none', tag: 'tag', component: 'comp', comp: 'comp', material: 'mat', mat: 'mat' };

const __qw3dEl = (id) => document.getElementById(id);
const __qw3dFinite = (v) => typeof v === 'number' && Number.isFinite(v);
const __qw3dLive = (e) => e.alive !== false;
const __qw3dToast = () => __qw3dEl('vtoast');
function __qw3dNeedModel() {
  if (!currentModel) throw new Error('No model is open');
}

// Starts the core's path loader and polls every 100 ms until that load has put a new model on
// screen (path set, a model other than `before`, overlay hidden) or has failed.
function __qw3dLoadAndWait(glb, before, progress) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    let failure = null;
    const toast = __qw3dToast();
    if (toast) toast.textContent = '';
    Promise.resolve(loadFileFromPath(glb)).catch((e) => { failure = { error: e ?? new Error('load failed') }; });
    const tick = () => {
      if (failure) { reject(failure.error); return; }
      const hidden = overlay.classList.contains('hd');
      if (currentModelPath === glb && currentModel && currentModel !== before && hidden) {
        resolve({ path: glb, triangles: totalTriangles });
        return;
      }
      const pct = /(\d+)%/.exec(overlay.querySelector('.ov-msg')?.textContent ?? '');
      if (pct) progress(Number(pct[1]));
      const said = toast?.textContent ?? '';
      if (hidden && __QW3D_LOAD_FAILED.test(said)) { reject(new Error(said)); return; }
      if (Date.now() - started >= __QW3D_LOAD_LIMIT_MS) { reject(new Error('Model did not finish loading within 30 minutes')); return; }
      setTimeout(tick, 100);
    };
    setTimeout(tick, 100);
  });
}

function __qw3dBox(box) {
  if (!box || box.isEmpty()) return { min: null, max: null };
  return { min: box.min.toArray(), max: box.max.toArray() };
}

// The entry's tag or component name from its placement record, the index file's definition
// name, or the mesh; an empty text counts as missing.
function __qw3dName(entry, kind) {
  const text = (v) => (typeof v === 'string' && v !== '' ? v : undefined);
  const recs = sidecarData?.placements;
  const rec = Array.isArray(recs) && Number.isInteger(entry.pid) && entry.pid >= 0 && Array.isArray(recs[entry.pid]) ? recs[entry.pid] : null;
  if (kind === 'tag') return text(rec?.[2]) ?? text(entry.mesh?.userData?.tag);
  const defs = sidecarData?.definitions;
  const def = rec && Array.isArray(defs) && Number.isInteger(rec[0]) ? defs[rec[0]] : undefined;
  return text(rec?.[1]) ?? text(def?.name) ?? text(entry.mesh?.name);
}

// Groups of live entries by name of a kind ("selection": the selected ones, one group).
function __qw3dNamed(kind, wanted) {
  const groups = new Map();
  PS.entries.forEach((e, i) => {
    if (!__qw3dLive(e)) return;
    if (kind === 'selection' && !PS.selected.has(e.key)) return;
    const name = kind === 'selection' ? 'selection' : __qw3dName(e, kind);
    if (name === undefined || (wanted !== undefined && name !== wanted)) return;
    let g = groups.get(name);
    if (!g) groups.set(name, (g = { name, objects: 0, box: new THREE.Box3() }));
    g.objects++;
    const b = PS.boxes[i];
    if (b && !b.isEmpty()) g.box.union(b);
  });
  return [...groups.values()];
}

function __qw3dBounds(filter, value) {
  __qw3dNeedModel();
  const isText = typeof filter === 'string';
  const kind = isText ? filter : (filter && typeof filter === 'object' && filter.filter !== undefined ? filter.filter : 'model');
  const raw = isText ? value : filter?.value;
  if (kind === 'model') return { filter: 'model', ...__qw3dBox(bounds), objects: psAliveCount() };
  if (kind !== 'tag' && kind !== 'component' && kind !== 'selection') {
    throw new TypeError('filter must be model, tag, component, or selection');
  }
  const wanted = raw === undefined || raw === null ? undefined : String(raw);
  const groups = __qw3dNamed(kind, wanted);
  if (wanted !== undefined && !groups.length) throw new Error('No ' + kind + ' named "' + wanted + '"');
  if (kind === 'selection') return { filter: kind, ...__qw3dBox(groups[0]?.box), objects: groups[0]?.objects ?? 0 };
  const out = groups.map((g) => ({ name: g.name, objects: g.objects, ...__qw3dBox(g.box) }));
  return { filter: kind, groups: out, objects: out.reduce((n, g) => n + g.objects, 0) };
}

function __qw3dSection(options) {
  __qw3dNeedModel();
  const o = options && typeof options === 'object' ? options : {};
  const has = (k) => o[k] !== undefined;
  if (has('axis') && !['x', 'y', 'z'].includes(o.axis)) throw new TypeError('axis must be x, y, or z');
  if (has('at') && !__qw3dFinite(o.at)) throw new TypeError('at must be a finite model coordinate');
  if (has('depth') && !(__qw3dFinite(o.depth) && o.depth >= 0)) throw new TypeError('depth must be a non-negative number');
  if (has('flip') && typeof o.flip !== 'boolean') throw new TypeError('flip must be a boolean');
  if (has('hlr') && typeof o.hlr !== 'boolean') throw new TypeError('hlr must be a boolean');
  if (has('colorBy') && !(typeof o.colorBy === 'string' && Object.hasOwn(__QW3D_COLOR_BY, o.colorBy))) {
    throw new TypeError('colorBy must be none, tag, component, or material');
  }
  const set = (id, k, v) => { const e = __qw3dEl(id); if (e) e[k] = v; };
  if (has('axis')) set('sax', 'value', o.axis);
  if (has('depth')) set('sdep', 'value', String(o.depth));
  if (has('flip')) set('sflip', 'checked', o.flip);
  if (has('colorBy')) set('scolor', 'value', __QW3D_COLOR_BY[o.colorBy]);
  if (has('hlr')) set('shlr', 'checked', o.hlr);
  if (!secActive) window.toggleSec();
  if (has('at')) {
    set('shh', 'value', String(o.at));
    window.updSecFromHeight();
  }
  // Again after the height: a model without extent on the axis ignores a typed height, and the
  // field must then show the cut that is in force.
  window.updSec();
  return {
    active: secActive, axis: __qw3dEl('sax')?.value, at: Number(__qw3dEl('shh')?.value), depth: secDepth,
    flip: !!__qw3dEl('sflip')?.checked, hlr: !!__qw3dEl('shlr')?.checked, colorBy: __qw3dEl('scolor')?.value,
  };
}

async function __qw3dExportDXF(options) {
  if (!currentModel || !secActive) throw new Error('Open a model and set a section before exporting');
  const path = String(options.path);
  if (!/\.dxf$/i.test(path)) throw new TypeError('DXF output path must end in .dxf');
  const forced = window.__moxvExportPath;
  window.__moxvExportPath = path;
  try {
    const model = currentModel;
    const ownTraverse = Object.hasOwn(model, 'traverse') ? model.traverse : null;
    const shown = PS.overlay.map((o) => [o, o.visible]);
    for (const [o] of shown) o.visible = false;
    model.traverse = model.traverseVisible;
    window._lastSectionStat = null;
    const toast = __qw3dToast();
    if (toast) toast.textContent = '';
    try {
      await window.exportSectionDXF();
    } finally {
      if (ownTraverse) model.traverse = ownTraverse; else delete model.traverse;
      for (const [o, v] of shown) o.visible = v;
      invalidate();
    }
    const said = toast?.textContent ?? '';
    if (!said.startsWith('DXF saved to ')) throw new Error(said || 'DXF export did not complete');
  } finally {
    window.__moxvExportPath = forced;
  }
  const result = await nativeInvoke('inspect_dxf', { path });
  if (!result || !result.polyline) throw new Error('DXF contains no polylines');
  const stat = window._lastSectionStat;
  const warnings = Array.isArray(result.warnings) ? result.warnings : (result.warnings = []);
  if (__qw3dEl('shlr')?.checked) warnings.push('Viewer HLR uses the existing approximate depth buffer; exact elevations require the QW3D-MD module');
  if (stat?.capped) warnings.push('Projected-edge limit reached; some lines are missing');
  if (stat?.edgeSourceDerived > 0 && stat?.edgeSourceReal === 0) {
    warnings.push('Model contains no exported SketchUp edges; curved outlines are derived from triangles');
  }
  return result;
}

function __qw3dSelect(query) {
  __qw3dNeedModel();
  const q = query && typeof query === 'object' ? query : {};
  const mode = q.mode ?? 'replace';
  if (!__QW3D_MODES.includes(mode)) throw new TypeError('mode must be replace, add, or sub');
  const box = q.box;
  if (Array.isArray(box)) {
    if (box.length !== 4 || !box.every(__qw3dFinite)) throw new TypeError('screen box must be [x,y,width,height]');
    psMarquee(box[0], box[1], box[2], box[3], mode, !!q.crossing);
    return { selected: PS.selected.size };
  }
  if (box !== undefined) {
    const { min, max } = box ?? {};
    if (!Array.isArray(min) || !Array.isArray(max) || min.length !== 3 || max.length !== 3) {
      throw new TypeError('box must contain 3D min and max coordinates');
    }
    if (![...min, ...max].every(__qw3dFinite) || min.some((v, i) => v > max[i])) {
      throw new TypeError('box coordinates must be finite and ordered');
    }
    const want = new THREE.Box3(new THREE.Vector3(...min), new THREE.Vector3(...max));
    const keys = [];
    PS.entries.forEach((e, i) => {
      const b = PS.boxes[i];
      if (__qw3dLive(e) && b && !b.isEmpty() && b.intersectsBox(want)) keys.push(e.key);
    });
    psSelectKeys(keys, mode);
    return { selected: PS.selected.size };
  }
  const kind = q.tag !== undefined ? 'tag' : q.component !== undefined ? 'component' : null;
  if (!kind) throw new TypeError('select requires box, tag, or component');
  const name = String(q[kind]);
  const keys = PS.entries.filter((e) => __qw3dLive(e) && __qw3dName(e, kind) === name).map((e) => e.key);
  psSelectKeys(keys, mode);
  return { selected: PS.selected.size, [kind]: name };
}

// Isolation: a snapshot of what is drawn, the isolated placements moved to the front of their
// instanced meshes and into new indexes of their batched meshes, everything else hidden. The
// entries' loaded instance numbers (`inst`) stay: the core rebuilds drawn buffers from them.
let __qw3dIsolated = null;
const __qw3dBaseVisible = (o) => ('navCullBaseVisible' in o.userData ? !!o.userData.navCullBaseVisible : o.visible);
const __qw3dFlags = () => Uint8Array.from(PS.entries, (e) => (e.alive ? 1 : 0) | (e.hidden ? 2 : 0));

function __qw3dMoveInstances(mesh, entries, iso) {
  const drawn = entries.filter((e) => e.slot >= 0 && e.slot < mesh.count).sort((a, b) => a.slot - b.slot);
  const front = drawn.filter((e) => iso.has(e));
  const order = [...front, ...drawn.filter((e) => !iso.has(e))];
  const m = mesh.instanceMatrix.array, from = m.slice();
  const c = mesh.instanceColor?.array, cFrom = c?.slice();
  order.forEach((e, j) => {
    m.set(from.subarray(e.slot * 16, e.slot * 16 + 16), j * 16);
    if (c) c.set(cFrom.subarray(e.slot * 3, e.slot * 3 + 3), j * 3);
    e.slot = j;
  });
  mesh.count = front.length;
  mesh.instanceMatrix.needsUpdate = true;
  if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
  mesh.boundingBox = null;
  mesh.boundingSphere = null;
  return front.length > 0;
}

function __qw3dCutIndex(mesh, b, iso) {
  const g = mesh.geometry;
  const runs = b.runs.filter((r) => iso.has(r)).sort((p, q) => p.first - q.first);
  let n = 0;
  for (const r of runs) n += r.count;
  const out = new Uint32Array(n), idx = g.index?.array;
  let at = 0;
  for (const r of runs) {
    if (idx) out.set(idx.subarray(r.first, r.first + r.count), at);
    else for (let k = 0; k < r.count; k++) out[at + k] = r.first + k;
    r.first = at;
    at += r.count;
  }
  g.setIndex(new THREE.BufferAttribute(out, 1));
  indexChanged(mesh);
  b.runs = runs;
  return runs.length > 0;
}

function __qw3dIsolate() {
  if (__qw3dIsolated) return __qw3dRestore();
  const iso = new Set();
  for (const k of PS.selected) { const e = PS.byKey.get(k); if (e && __qw3dLive(e)) iso.add(e); }
  if (!currentModel || !iso.size) throw new Error('Select objects before isolating');
  const byMesh = new Map();
  for (const e of PS.entries) {
    if (!__qw3dLive(e)) continue;
    if (!byMesh.has(e.mesh)) byMesh.set(e.mesh, []);
    byMesh.get(e.mesh).push(e);
  }
  const isoRuns = new Set([...iso].filter((e) => e.run).map((e) => e.run));
  const snap = { model: currentModel, entries: PS.entries, flags: __qw3dFlags(), visibility: new Map(), instanced: new Map(), batches: new Map() };
  const objects = [];
  currentModel.traverse((o) => { if ((o.isMesh || o.isLineSegments) && !isOverlay(o)) objects.push(o); });
  for (const o of objects) snap.visibility.set(o, __qw3dBaseVisible(o));
  for (const o of objects) {
    const entries = byMesh.get(o) ?? [];
    let show;
    if (o.isInstancedMesh && entries.length) {
      snap.instanced.set(o, {
        matrices: o.instanceMatrix.array.slice(), colors: o.instanceColor ? o.instanceColor.array.slice() : null,
        count: o.count, slots: entries.map((e) => [e, e.slot, e.inst]),
      });
      show = __qw3dMoveInstances(o, entries, iso);
    } else if (o.isMesh && PS.batchOf.has(o)) {
      const b = PS.batchOf.get(o);
      snap.batches.set(o, { index: o.geometry.index, runs: b.runs.slice(), firsts: b.runs.map((r) => [r, r.first]) });
      show = __qw3dCutIndex(o, b, isoRuns);
    } else {
      show = o.isMesh && entries.some((e) => iso.has(e));
    }
    window.reader.setVisible(o, show);
  }
  __qw3dIsolated = snap;
  psSelectKeys([...PS.selected], 'replace');
  return { isolated: true, objects: iso.size, meshes: new Set([...iso].map((e) => e.mesh)).size };
}

// Ends an isolation: what was drawn goes back byte for byte. When placements were hidden,
// deleted or restored meanwhile, the core redraws from its own flags instead, so what is drawn
// always follows them.
function __qw3dRestore() {
  const snap = __qw3dIsolated;
  __qw3dIsolated = null;
  if (!snap || snap.model !== currentModel) return { isolated: false };
  const sameTable = snap.entries === PS.entries;
  if (sameTable) {
    for (const [mesh, s] of snap.instanced) {
      mesh.instanceMatrix.array.set(s.matrices);
      if (s.colors && mesh.instanceColor) mesh.instanceColor.array.set(s.colors);
      mesh.count = s.count;
      for (const [e, slot, inst] of s.slots) { e.slot = slot; e.inst = inst; }
      mesh.instanceMatrix.needsUpdate = true;
      if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
      mesh.boundingBox = null;
      mesh.boundingSphere = null;
    }
    for (const [mesh, s] of snap.batches) {
      for (const [r, first] of s.firsts) r.first = first;
      mesh.geometry.setIndex(s.index);
      indexChanged(mesh);
      const b = PS.batchOf.get(mesh);
      if (b) b.runs = s.runs;
    }
  }
  for (const [o, v] of snap.visibility) window.reader.setVisible(o, v);
  const flags = __qw3dFlags();
  if (!sameTable || flags.some((f, i) => f !== snap.flags[i])) psApplyVisibility();
  psSelectKeys([...PS.selected], 'replace');
  return { isolated: false };
}

async function __qw3dScreenshot(path) {
  if (!IS_DESKTOP || !nativeInvoke) throw new Error('Saving a screenshot by path requires the desktop app');
  if (!/\.png$/i.test(String(path))) throw new TypeError('screenshot(path) writes PNG files only: the path must end in .png');
  camera.updateMatrixWorld();
  renderer.render(scene, camera);
  const contents = dataUrlBytes(canvas.toDataURL('image/png'));
  await nativeInvoke('write_binary_file', { path, contents });
  return { file: path, bytes: contents.length, width: canvas.width, height: canvas.height };
}

// Elevations through the Elevation dialog's controller and its worker client: the dialog's
// fields set, its slices planned again, then one new DXF per kept slice and the key plan,
// never over an existing file.
const __QW3D_KEY_PLAN = 'KEY_PLAN.png';
const __qw3dUtf8 = new TextEncoder();

// A DXF written chunk by chunk: the first creates the file (refused when it exists), the rest
// are appended. `discard` removes a file this writer created and left unfinished.
function __qw3dNewFile(path) {
  let created = false, last = Promise.resolve();
  return {
    write(text) {
      last = created
        ? nativeInvoke('append_text_file', { path, contents: text })
        : nativeInvoke('write_new_elevation_file', { path, contents: Array.from(__qw3dUtf8.encode(text)) }).then(() => { created = true; });
      return last;
    },
    done: () => last,
    async discard() {
      await last.catch(() => {});
      if (created) await nativeInvoke('discard_elevation_file', { path }).catch(() => {});
    },
  };
}

function __qw3dElevationSetup(options) {
  if (!IS_DESKTOP || !nativeInvoke) throw new Error('Mặt đứng qua API cần ứng dụng desktop.');
  const ctl = window.qw3dElevation, dialog = document.querySelector('.qw3d-elevation');
  if (!ctl || !dialog) throw new Error('Module QW3D-MD chưa đăng ký Mặt đứng.');
  if (!currentModel) throw new Error('Hãy mở mô hình trước khi xuất mặt đứng.');
  const cancel = dialog.querySelector('[data-action="cancel"]');
  if (cancel && !cancel.disabled) throw new Error('Một lệnh mặt đứng đang chạy.');
  const box = window.qw3d.bounds('model');
  const zMin = box.min ? box.min[2] : NaN, zMax = box.max ? box.max[2] : NaN;
  const given = (k) => options[k] !== undefined;
  const height = given('height') ? options.height : zMin + (zMax - zMin) / 4;
  const resolution = given('resolution') ? options.resolution : 25;
  const north = given('northAngle') ? options.northAngle : 0;
  if (![height, resolution, north].every(__qw3dFinite) || !(resolution > 0)) {
    throw new TypeError('height, resolution, northAngle phải là số hữu hạn; resolution phải dương.');
  }
  if (given('depth') && !(__qw3dFinite(options.depth) && options.depth > 0)) {
    throw new TypeError('depth phải là số hữu hạn, dương.');
  }
  return { ctl, dialog, height, resolution, north };
}

async function __qw3dElevations(options, progress) {
  const { ctl, dialog, height, resolution, north } = __qw3dElevationSetup(options);
  const field = (name) => dialog.querySelector(`[data-field="${name}"]`);
  for (const [name, v] of [['height', height], ['resolution', resolution], ['north', north]]) { const f = field(name); if (f) f.value = String(v); }
  const sel = field('selection');
  if (sel) sel.checked = !!options.selection;
  progress(2);
  await ctl.refresh();
  const said = dialog.querySelector('[role="status"]');
  if (said?.classList.contains('error')) throw new Error(said.textContent || 'Không lập được mặt bằng mặt đứng.');
  const plan = ctl.plan;
  const slices = (plan ? ctl.slices ?? [] : [])
    .filter((s) => s.enabled !== false && (options.block === undefined || s.block === options.block))
    .map((s) => (options.depth !== undefined ? { ...s, depth: options.depth } : s));
  if (!slices.length) throw new Error('Không có lát mặt đứng để xuất.');
  const names = slices.map((s) => elevationFilename(s, north));
  if (new Set(names.map((n) => n.toLowerCase())).size !== names.length) throw new Error('Tên DXF bị trùng.');
  const folder = String(options.path).replace(/[\\/]$/, '');
  const paths = names.map((n) => folder + '/' + n);
  const keyPath = folder + '/' + __QW3D_KEY_PLAN;
  await nativeInvoke('check_elevation_outputs', { paths: [...paths, keyPath] });
  const controls = [...dialog.querySelectorAll('button, input, select')].map((c) => [c, c.disabled]);
  for (const [c] of controls) c.disabled = true;
  const files = [];
  try {
    for (const [i, slice] of slices.entries()) {
      const out = __qw3dNewFile(paths[i]);
      let stats;
      try {
        stats = await ctl.client.exportDxf({ ...slice, resolution }, (chunk) => out.write(chunk));
        await out.done();
      } catch (e) {
        // The drawings already finished stay; this one's partial file goes, and the worker
        // (stopped when a chunk could not be stored) gets the model again for the dialog.
        await out.discard();
        for (const [c, was] of controls) c.disabled = was;
        await ctl.refresh().catch(() => {});
        throw e;
      }
      files.push({ id: slice.id, file: paths[i], ...stats });
      progress(Math.round(5 + (i + 1) * 85 / slices.length));
    }
    const canvas = document.createElement('canvas');
    drawElevationKeyPlan(canvas, plan, slices, north);
    const url = canvas.toDataURL('image/png');
    const bytes = url.startsWith('data:image/png') ? dataUrlBytes(url) : [];
    if (!bytes.length) throw new Error('Không tạo được ảnh mặt bằng chỉ dẫn.');
    await nativeInvoke('write_new_elevation_file', { path: keyPath, contents: bytes });
    return {
      directory: options.path, blocks: new Set(slices.map((s) => s.block)).size, slices: files.length, files,
      keyPlan: { file: keyPath, bytes: bytes.length, width: canvas.width, height: canvas.height },
    };
  } finally {
    for (const [c, was] of controls) c.disabled = was;
  }
}

window.qw3d = installQw3dApi({
  async open(path, progress) {
    if (!IS_DESKTOP) throw new Error('Opening a filesystem path requires the desktop app');
    __qw3dRestore();
    const before = currentModel;
    let glb = path;
    if (/\.skp$/i.test(path)) {
      progress(10);
      const outputPath = path.replace(/\.skp$/i, `.qw3d-open-${Date.now()}.glb`);
      const result = await nativeInvoke('convert_skp', { path, outputPath, textures: true });
      glb = result.glb;
    }
    return __qw3dLoadAndWait(glb, before, progress);
  },
  status() {
    const msg = overlay?.querySelector?.('.ov-msg');
    return {
      state: currentModel ? 'ready' : 'idle',
      path: currentModelPath,
      triangles: totalTriangles,
      objects: psAliveCount(),
      message: msg ? msg.textContent : '',
    };
  },
  bounds: __qw3dBounds,
  section: __qw3dSection,
  exportDXF: __qw3dExportDXF,
  elevations: __qw3dElevations,
  select: __qw3dSelect,
  isolate: __qw3dIsolate,
  showAll: __qw3dRestore,
  screenshot: __qw3dScreenshot,
});
