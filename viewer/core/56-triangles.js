// Fused geometry: the triangle mode (select and delete single triangles of non-instanced
// meshes) and the split of a mesh into its connected parts.
import { connectedParts, keptParts, partGeometry } from './tools/mesh-parts.js';

const TRI_MAT = new THREE.MeshBasicMaterial({
  color: 0xff7000, transparent: true, opacity: 0.55, depthTest: true,
  polygonOffset: true, polygonOffsetFactor: -2, polygonOffsetUnits: -2, side: THREE.DoubleSide,
});
const TRI_HIT_LIMIT = 300000;
const SPLIT_MIN_TRIS = 50;

const triCount = () => { let n = 0; for (const s of PS.triSelected.values()) n += s.size; return n; };

function psClearTriOverlays() {
  for (const o of PS.triOverlay) disposeOverlay(o, false);
  PS.triOverlay = [];
}

function psTriHighlight() {
  psClearTriOverlays();
  if (PS.triMode) {
    for (const [uuid, tris] of PS.triSelected) {
      const mesh = meshByUuid(uuid);
      if (!mesh || !tris.size) continue;
      const src = mesh.geometry, idx = src.index ? src.index.array : null;
      const out = new Uint32Array(tris.size * 3);
      let at = 0;
      for (const t of tris) for (let k = 0; k < 3; k++) out[at++] = idx ? idx[t * 3 + k] : t * 3 + k;
      const g = new THREE.BufferGeometry();
      g.setAttribute('position', src.attributes.position);
      if (src.attributes.normal) g.setAttribute('normal', src.attributes.normal);
      g.setIndex(new THREE.BufferAttribute(out, 1));
      const o = new THREE.Mesh(g, TRI_MAT);
      o.renderOrder = 1000;
      o.frustumCulled = false;
      // Marked as a selection overlay too, so every tool that leaves those out (section cuts,
      // the mesh list) leaves this one out as well.
      o.userData.triOverlay = true;
      o.userData.psOverlay = true;
      mesh.matrix.decompose(o.position, o.quaternion, o.scale);
      mesh.parent.add(o);
      PS.triOverlay.push(o);
    }
  }
  invalidate();
}

function psClearTriSelection() {
  PS.triSelected = new Map();
  psClearTriOverlays();
  psPanel();
  invalidate();
}
window.psClearTriSelection = psClearTriSelection;

window.psToggleTriMode = () => {
  PS.triMode = !PS.triMode;
  PS.triSelected = new Map();
  psClearTriOverlays();
  PS.selected.clear();
  psApplyHighlight();
  psRecount();
  psPanel();
  showToast(PS.triMode ? 'Triangle mode \u2014 marquee selects faces (for fused blocks)' : 'Object mode \u2014 marquee selects placements');
};

function mergeTriHits(hits, mode) {
  if (mode === 'replace') PS.triSelected = new Map();
  for (const [uuid, tris] of hits) {
    let set = PS.triSelected.get(uuid);
    if (mode === 'sub') {
      if (!set) continue;
      for (const t of tris) set.delete(t);
      if (!set.size) PS.triSelected.delete(uuid);
    } else {
      if (!set) PS.triSelected.set(uuid, (set = new Set()));
      for (const t of tris) set.add(t);
    }
  }
}

// Box selection of triangles over every visible, indexed, non-instanced mesh of the model.
function psTriMarquee(x, y, w, h, mode, crossing) {
  if (!currentModel) return;
  const W = canvas.clientWidth, H = canvas.clientHeight;
  const x1 = x + w, y1 = y + h;
  camera.updateMatrixWorld();
  const vp = new THREE.Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
  const meshes = [];
  currentModel.traverse((o) => { if (o.isMesh && !o.isInstancedMesh && !isOverlay(o) && o.geometry?.index && visibleChain(o)) meshes.push(o); });
  const hits = new Map();
  let total = 0;
  const clip = new THREE.Vector4();
  // Clip-space projection; `inside` is between the near and far planes.
  const project = (m, px, py, pz, out) => {
    clip.set(px, py, pz, 1).applyMatrix4(m);
    out.inside = clip.z >= -clip.w && clip.z <= clip.w;
    out.front = clip.z < -clip.w;
    out.beyond = clip.z > clip.w;
    out.sx = (clip.x / clip.w + 1) / 2 * W;
    out.sy = (1 - clip.y / clip.w) / 2 * H;
    return out;
  };
  const overlaps = (ax0, ay0, ax1, ay1) => ax0 <= x1 && ax1 >= x && ay0 <= y1 && ay1 >= y;
  const P = [{}, {}, {}];
  for (const mesh of meshes) {
    const g = mesh.geometry;
    if (!g.boundingBox) g.computeBoundingBox();
    const m = vp.clone().multiply(mesh.matrixWorld);
    const b = g.boundingBox;
    let bx0 = Infinity, by0 = Infinity, bx1 = -Infinity, by1 = -Infinity, anyInside = false;
    for (let i = 0; i < 8; i++) {
      const c = project(m, i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z, P[0]);
      if (!c.inside) continue;
      anyInside = true;
      bx0 = Math.min(bx0, c.sx); by0 = Math.min(by0, c.sy); bx1 = Math.max(bx1, c.sx); by1 = Math.max(by1, c.sy);
    }
    if (!anyInside || !overlaps(bx0, by0, bx1, by1)) continue;
    const pos = g.attributes.position, idx = g.index.array;
    const found = [];
    const centre = {};
    for (let t = 0; t < g.index.count / 3; t++) {
      const a = idx[t * 3], b1 = idx[t * 3 + 1], c1 = idx[t * 3 + 2];
      let hit;
      if (!crossing) {
        const c = project(m, (pos.getX(a) + pos.getX(b1) + pos.getX(c1)) / 3, (pos.getY(a) + pos.getY(b1) + pos.getY(c1)) / 3,
          (pos.getZ(a) + pos.getZ(b1) + pos.getZ(c1)) / 3, centre);
        hit = c.inside && c.sx >= x && c.sx <= x1 && c.sy >= y && c.sy <= y1;
      } else {
        for (const [k, v] of [[0, a], [1, b1], [2, c1]]) project(m, pos.getX(v), pos.getY(v), pos.getZ(v), P[k]);
        if ((P[0].front && P[1].front && P[2].front) || (P[0].beyond && P[1].beyond && P[2].beyond)) continue;
        let rx0 = Infinity, ry0 = Infinity, rx1 = -Infinity, ry1 = -Infinity;
        for (const p of P) if (p.inside) { rx0 = Math.min(rx0, p.sx); ry0 = Math.min(ry0, p.sy); rx1 = Math.max(rx1, p.sx); ry1 = Math.max(ry1, p.sy); }
        hit = rx0 <= rx1 && overlaps(rx0, ry0, rx1, ry1);
      }
      if (!hit) continue;
      found.push(t);
      if (++total > TRI_HIT_LIMIT) break;
    }
    if (found.length) hits.set(mesh.uuid, found);
  }
  mergeTriHits(hits, mode);
  psTriHighlight();
  psPanel();
  showToast(fmtInt(total) + ' triangles in box (' + (crossing ? 'crossing' : 'window') + ') \u2014 ' + fmtInt(triCount()) + ' selected');
}

function psTriClick(ev, mode) {
  const hit = modelHit(ev);
  if (!hit) {
    if (mode === 'replace') { PS.triSelected = new Map(); psTriHighlight(); psPanel(); }
    return;
  }
  if (hit.faceIndex === undefined || hit.faceIndex === null) return;
  if (hit.object.isInstancedMesh) { showToast('Triangle mode not for instanced \u2014 use Object mode'); return; }
  const uuid = hit.object.uuid, t = hit.faceIndex;
  if (mode === 'replace') PS.triSelected = new Map([[uuid, new Set([t])]]);
  else mergeTriHits(new Map([[uuid, [t]]]), mode);
  psTriHighlight();
  psPanel();
}

window.psDeleteTriSelected = () => {
  const n = triCount();
  if (!n) { showToast('No triangles selected'); return; }
  psRecordUndo();
  for (const [uuid, tris] of PS.triSelected) {
    const mesh = meshByUuid(uuid);
    if (!mesh || mesh.isInstancedMesh || !mesh.geometry.index) continue;
    const map = drawnToOriginal(mesh);
    if (!PS.batchOf.has(mesh) && !PS.plainBase.has(mesh)) PS.plainBase.set(mesh, Uint32Array.from(mesh.geometry.index.array));
    const dead = new Set(PS.triDead.get(mesh) ?? []);
    for (const t of tris) dead.add(map[t]);
    PS.triDead.set(mesh, Uint32Array.from(dead).sort());
    const b = PS.batchOf.get(mesh);
    if (b) rebuildBatched(mesh, b); else rebuildPlainIndex(mesh);
    mesh.geometry.computeBoundingBox();
    mesh.geometry.computeBoundingSphere();
  }
  PS.triSelected = new Map();
  psClearTriOverlays();
  psRecount();
  psPanel();
  invalidate();
  showToast('Deleted ' + fmtInt(n) + ' triangles \u2014 Ctrl+Z to undo');
};

// The triangles a split works on: everything not deleted, hidden placements included (the parts
// cannot carry a placement's hidden flag, and hidden geometry must not be lost).
function splitSource(mesh) {
  const b = PS.batchOf.get(mesh);
  if (!b || !b.baseIndex) return mesh.geometry.index.array;
  const dead = deadMask(mesh), out = new Uint32Array(b.baseIndex.length);
  let at = 0;
  for (const e of psGroups().get(mesh) ?? []) if (e.run && e.alive) at = copyLive(out, at, b.baseIndex, e.origFirst, e.origFirst + e.origCount, dead);
  return out.subarray(0, at);
}

function plainAttribute(a) {
  if (!a.isInterleavedBufferAttribute) return { array: a.array, itemSize: a.itemSize, normalized: a.normalized };
  const array = new Float32Array(a.count * a.itemSize);
  for (let i = 0; i < a.count; i++) for (let c = 0; c < a.itemSize; c++) array[i * a.itemSize + c] = a.getComponent(i, c);
  return { array, itemSize: a.itemSize, normalized: a.normalized };
}

// Splits one mesh; answers its new part meshes (none when it stays whole).
function splitMesh(mesh) {
  const g = mesh.geometry;
  if (!g.index) return [];
  const index = splitSource(mesh);
  if (index.length / 3 < SPLIT_MIN_TRIS) return [];
  const attrs = {};
  for (const [name, a] of Object.entries(g.attributes)) attrs[name] = plainAttribute(a);
  const { partOf, sizes } = connectedParts(attrs.position.array, index);
  if (sizes.length < 2) return [];
  const kept = keptParts(sizes);
  if (kept.length < 2) return [];
  const parts = kept.map((p, n) => {
    const pg = partGeometry(attrs, index, partOf, p);
    const geo = new THREE.BufferGeometry();
    for (const [name, array] of Object.entries(pg.attributes)) {
      geo.setAttribute(name, new THREE.BufferAttribute(array, attrs[name].itemSize, attrs[name].normalized));
    }
    geo.setIndex(new THREE.BufferAttribute(pg.index, 1));
    geo.computeBoundingBox();
    const part = new THREE.Mesh(geo, mesh.material);
    part.name = mesh.name + '_split' + n;
    mesh.matrix.decompose(part.position, part.quaternion, part.scale);
    psSplitParts.add(part);
    mesh.parent.add(part);
    return part;
  });
  if (_sel === mesh) clearLegacyHighlight();
  g.dispose();
  mesh.parent.remove(mesh);
  return parts;
}

// After a split the table is made again from the pristine copies, so instance numbers and runs
// keep their ids; the other placements keep their alive, hidden and locked state and their
// deleted triangles.
function psRebuildAfterSplit() {
  const was = new Map(PS.entries.map((e) => [e.key, e]));
  const locked = PS.locked;
  const triDead = PS.triDead, plainBase = PS.plainBase;
  psRestoreGeometry();
  psBuild(true);
  let deleted = 0;
  for (const e of PS.entries) {
    const old = was.get(e.key);
    if (old) { e.alive = old.alive; e.hidden = old.hidden; }
    if (!e.alive) deleted++;
  }
  PS.deleted = deleted;
  const live = new Set(PS.entries.map((e) => e.mesh));
  PS.locked = new Set([...locked].filter((k) => PS.byKey.has(k)));
  PS.triDead = new Map([...triDead].filter(([m]) => live.has(m)));
  PS.plainBase = new Map([...plainBase].filter(([m]) => live.has(m)));
  for (const mesh of PS.plainBase.keys()) rebuildPlainIndex(mesh);
  psApplyVisibility();
  extractMaterials(currentModel);
  psRedraw();
}

window.psSplitSelected = () => {
  if (!PS.selected.size) { showToast('Select an object first, then Split'); return; }
  const targets = new Set();
  for (const k of PS.selected) { const e = PS.byKey.get(k); if (e) targets.add(e.mesh); }
  if ([...targets].some((m) => m.isInstancedMesh)) { showToast('Cannot split instanced \u2014 use Triangle mode'); return; }
  if (!targets.size) { showToast('Nothing to split'); return; }
  let made = 0;
  for (const mesh of targets) made += splitMesh(mesh).length;
  if (!made) { showToast('Nothing to split (already separate or too small)'); return; }
  PS.triSelected = new Map();
  psClearTriOverlays();
  psRebuildAfterSplit();
  showToast('Split ' + made + ' parts \u2014 now select block separately');
};
