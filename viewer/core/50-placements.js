// Placement model: one entry per instance, batched run or plain mesh, with ids from the index.
const PS = {
  entries: [], byKey: new Map(), centers: null, boxes: [], meshInfo: new Map(), batchOf: new Map(),
  selected: new Set(), locked: new Set(), tool: false, deleted: 0, undoStack: [], redoStack: [],
  triMode: false, triSelected: new Map(), overlay: [], triOverlay: [],
  // Deleted triangles (sorted original triangle numbers per mesh) and the pristine index of a
  // plain mesh whose triangles were deleted; both outlive hides, deletes and undo.
  triDead: new Map(), plainBase: new Map(),
};
window.psState = () => PS;

const isIndex = (v) => Number.isInteger(v) && v >= 0 && v <= 0xffffffff;
// A placement id must name an element of "placements" when the file has that list.
const isPid = (v) => isIndex(v) && (!Array.isArray(sidecarData?.placements) || v < sidecarData.placements.length);

// An instance list is usable when it is an array of placement ids; otherwise that mesh has none.
const validInstanceList = (l) => (Array.isArray(l) && l.every(isPid) ? l : null);

// A run list is usable only when every run holds whole triangles inside the mesh's index buffer.
function validRunList(list, indexCount) {
  if (!Array.isArray(list)) return null;
  const out = [];
  for (const r of list) {
    if (!Array.isArray(r) || r.length < 3 || !r.every(isIndex) || !isPid(r[0])) return null;
    const [pid, first, count] = r;
    if (first % 3 || count % 3 || first + count > indexCount) return null;
    out.push({ pid, first, count });
  }
  return out.sort((a, b) => a.first - b.first);
}

// One span per status item, so the status bar lays them out in a row; the line breaks between
// them keep the bar's text one item a line.
function writeInfoBar(lines) {
  const bar = document.getElementById('info-bar');
  if (!bar) return;
  const nodes = [];
  lines.forEach(([label, value, id], i) => {
    if (i) nodes.push(document.createTextNode('\n'));
    const item = document.createElement('span');
    item.append(label);
    if (value !== undefined) {
      if (id) { const s = document.createElement('span'); s.id = id; s.textContent = fmtInt(value); item.append(s); }
      else item.append(fmtInt(value));
    }
    nodes.push(item);
  });
  bar.replaceChildren(...nodes);
}

// Parts made by a split are plain meshes, whatever their parent; a batched mesh keeps the
// position of its run list in "batchRuns" from the first build, so a rebuild after a split
// pairs the remaining meshes with their own runs.
const psSplitParts = new WeakSet();
const psRunListOf = new WeakMap();
// Instanced meshes that got their per-instance colour from the viewer (saving leaves it out).
const psAddedColour = new WeakSet();
const isBatchedMesh = (o) => o.isMesh && !o.isInstancedMesh && !psSplitParts.has(o) &&
  (o.parent?.name === 'batched' || o.name.startsWith('batched'));
const isOverlay = (o) => !!(o.userData.psOverlay || o.userData.triOverlay);

// An overlay shares its mesh's vertex data (and a plain mesh's index): disposing it must free
// only what it owns, or the renderer drops the mesh's buffers and uploads them again.
function disposeOverlay(o, sharesIndex) {
  o.parent?.remove(o);
  const g = o.geometry;
  if (!g) return;
  for (const name of Object.keys(g.attributes)) g.deleteAttribute(name);
  if (sharesIndex) g.setIndex(null);
  g.dispose();
}

function psClearOverlays() {
  for (const o of PS.overlay) disposeOverlay(o, !!o.userData.sharesIndex);
  PS.overlay = [];
  for (const o of PS.triOverlay) disposeOverlay(o, false);
  PS.triOverlay = [];
}

function psReset() {
  psClearOverlays();
  PS.entries = []; PS.byKey = new Map(); PS.centers = null; PS.boxes = []; PS.meshInfo = new Map();
  PS.batchOf = new Map(); PS.selected = new Set(); PS.locked = new Set(); PS.deleted = 0;
  PS.undoStack = []; PS.redoStack = []; PS.triSelected = new Map(); PS.triDead = new Map(); PS.plainBase = new Map();
}

function psKey(e) {
  if (e.inst >= 0) return e.mesh.uuid + ':i' + e.inst;
  if (e.run) return e.mesh.uuid + ':r' + e.origFirst;
  return e.mesh.uuid + ':m';
}

function psReindex() {
  PS.byKey = new Map();
  for (const e of PS.entries) {
    if (e.inst >= 0 && (e.slot === undefined || e.slot === null)) e.slot = e.inst;
    e.key = psKey(e);
    PS.byKey.set(e.key, e);
  }
}

// `rebuild`: the table is made again for the same model (after a split), whose meshes are
// back in their pristine state; count mismatches were reported at load.
function psBuild(rebuild = false) {
  psReset();
  if (!currentModel) { psPanel(); return; }
  currentModel.updateMatrixWorld(true);
  const batched = [], instanced = [];
  currentModel.traverse((o) => {
    if (!o.isMesh || !o.geometry || isOverlay(o)) return;
    if (o.isInstancedMesh) instanced.push(o);
    else if (isBatchedMesh(o)) batched.push(o);
  });
  const runsAll = Array.isArray(sidecarData?.batchRuns) ? sidecarData.batchRuns : null;
  const runLists = batched.map((m, i) => {
    if (!psRunListOf.has(m)) psRunListOf.set(m, i);
    const j = psRunListOf.get(m);
    if (!runsAll || j >= runsAll.length) return null;
    const ic = m.geometry.index ? m.geometry.index.count : m.geometry.attributes.position.count;
    return validRunList(runsAll[j], ic);
  });
  if (!rebuild && runsAll && (runsAll.length !== batched.length || runLists.some((l, i) => i < runsAll.length && !l))) {
    showToast('Sidecar batch count ' + runsAll.length + ' != ' + batched.length + ' \u2014 per-object picking off');
  }
  const instAll = Array.isArray(sidecarData?.instanceNodes) ? sidecarData.instanceNodes : null;
  const instLists = instanced.map((m, j) => (instAll && j < instAll.length ? validInstanceList(instAll[j]) : null));
  if (!rebuild && instAll && (instAll.length !== instanced.length || instLists.some((l, j) => j < instAll.length && !l))) {
    showToast('Sidecar instanceNodes ' + instAll.length + ' != ' + instanced.length +
      ' InstancedMesh \u2014 chon theo vat the SAI, hay convert lai bang ductrel moi');
    console.warn('[psBuild] instanceNodes mismatch', instAll.length, instanced.length);
  }
  const centres = [];
  const m4 = new THREE.Matrix4();
  const v = new THREE.Vector3();
  const add = (entry, box) => {
    PS.entries.push(entry);
    PS.boxes.push(box);
    const c = box.getCenter(new THREE.Vector3());
    centres.push(c.x, c.y, c.z);
  };
  currentModel.traverse((o) => {
    if (!o.isMesh || !o.geometry || isOverlay(o)) return;
    const g = o.geometry;
    if (!g.boundingBox) g.computeBoundingBox();
    if (o.isInstancedMesh) {
      PS.meshInfo.set(o, { base: o.instanceMatrix.array.slice(0, o.count * 16), orig: o.count });
      if (!o.instanceColor) {
        o.instanceColor = new THREE.InstancedBufferAttribute(new Float32Array(o.count * 3).fill(1), 3);
        psAddedColour.add(o);
      }
      const list = instLists[instanced.indexOf(o)];
      for (let i = 0; i < o.count; i++) {
        o.getMatrixAt(i, m4);
        const box = g.boundingBox.clone().applyMatrix4(m4).applyMatrix4(o.matrixWorld);
        const pid = list && i < list.length ? list[i] : -1;
        add({ mesh: o, inst: i, slot: i, run: null, origFirst: -1, pid, alive: true, hidden: false, key: '' }, box);
      }
      return;
    }
    const runs = isBatchedMesh(o) ? runLists[batched.indexOf(o)] : null;
    if (runs) {
      const idx = g.index ? g.index.array : null;
      PS.batchOf.set(o, { runs, baseIndex: idx ? Uint32Array.from(idx) : null });
      const pos = g.attributes.position;
      for (const run of runs) {
        const box = new THREE.Box3();
        for (let k = run.first; k < run.first + run.count; k++) box.expandByPoint(v.fromBufferAttribute(pos, idx ? idx[k] : k));
        box.applyMatrix4(o.matrixWorld);
        add({ mesh: o, inst: -1, slot: -1, run, origFirst: run.first, origCount: run.count, pid: run.pid, alive: true, hidden: false, key: '' }, box);
      }
      return;
    }
    add({ mesh: o, inst: -1, slot: -1, run: null, origFirst: -1, pid: -1, alive: true, hidden: false, key: '' },
      g.boundingBox.clone().applyMatrix4(o.matrixWorld));
  });
  PS.centers = Float32Array.from(centres);
  psReindex();
  psApplyHighlight();
  psRecount();
  psPanel();
  try {
    hoveredClusterId = selectedClusterId = isolatedClusterId = -1;
    for (const u of ['uSel', 'uIso', 'uHov']) setClusterUniform(u, -1);
    PS.tool = false;
    document.getElementById('btn-pick-tool')?.classList.remove('on');
    canvas.style.cursor = '';
  } catch { /* the cluster reset never stops a load */ }
}

function psAliveCount() {
  let n = 0;
  for (const e of PS.entries) if (e.alive) n++;
  return n;
}

function psRecount() {
  const placements = psAliveCount();
  let tris = 0;
  if (currentModel) {
    const seen = new Set();
    currentModel.traverse((o) => {
      if (!o.isMesh || !o.geometry || seen.has(o) || isOverlay(o)) return;
      seen.add(o);
      for (let p = o; p; p = p.parent) if (!p.visible) return;
      const g = o.geometry;
      const t = g.index ? g.index.count / 3 : g.attributes.position.count / 3;
      tris += o.isInstancedMesh ? t * o.count : t;
    });
  } else {
    for (const e of PS.entries) {
      if (!e.alive) continue;
      const g = e.mesh.geometry;
      tris += e.run ? e.run.count / 3 : (g.index ? g.index.count : g.attributes.position.count) / 3;
    }
  }
  totalTriangles = tris;
  const lines = [['Objects: ', placements], ['Triangles (drawn): ', tris]];
  if (PS.triMode) lines.push(['Mode: Triangle']);
  lines.push(['Scale: 1 unit = 1 mm']);
  writeInfoBar(lines);
}
