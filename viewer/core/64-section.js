// Section plane and clipping: the cut and far planes from the section bar, the list of clipping
// planes on every material (the level planes included), and the line work of the current
// section: cut lines and projected lines with their colour-by groups.
import * as secGeo from './tools/section-plane.js';
import * as secCut from './tools/section-cut.js';
import * as secProj from './tools/section-project.js';
import * as secGrp from './tools/section-groups.js';

let secActive = false;
// Kept side: normal · p + constant >= 0. Shared by every material and changed in place.
const secPlane = new THREE.Plane(new THREE.Vector3(0, 1, 0), secGeo.PLANE_AWAY);
const secFarPlane = new THREE.Plane(new THREE.Vector3(0, 0, 1), secGeo.PLANE_AWAY);
let secDepth = 10000;
// The level clip's planes: the levels tool sets them and LEVELS.activeId, and calls applyClip;
// they live here because every material gets them in one list with the section planes.
const lvPlaneLo = new THREE.Plane(new THREE.Vector3(0, 0, 1), -secGeo.PLANE_AWAY);
const lvPlaneHi = new THREE.Plane(new THREE.Vector3(0, 0, -1), secGeo.PLANE_AWAY);
let lvHiOn = false;
// The colour-by groups of the export that is running, else null.
let _curGrp = null;

const secEl = (id) => document.getElementById(id);
const secVec = (p) => (Array.isArray(p) ? p : [p.x, p.y, p.z]);

function secClipList() {
  const lvId = window.LEVELS?.activeId;
  return secGeo.clipPlaneList({
    secActive, secDepth, secPlane, secFarPlane, lvPlaneLo, lvPlaneHi,
    levelActive: lvId !== null && lvId !== undefined && lvId !== '', levelHiOn: lvHiOn,
  });
}

function secSetPlanes(mat, planes) {
  const now = mat.clippingPlanes ?? [];
  // Moving a plane needs no recompile: only a changed list does.
  if (now.length === planes.length && now.every((p, i) => p === planes[i])) return;
  mat.clippingPlanes = planes;
  mat.needsUpdate = true;
}

// Puts the planes in force on the selection highlights (placements and triangles; their
// overlays come and go, the materials stay) and on every mesh and line-segments material in
// the scene.
function applyClip() {
  const planes = secClipList();
  secSetPlanes(HILITE_MAT, planes);
  secSetPlanes(TRI_MAT, planes);
  scene.traverse((o) => {
    if (!(o.isMesh || o.isLineSegments) || !o.material) return;
    for (const m of Array.isArray(o.material) ? o.material : [o.material]) if (m) secSetPlanes(m, planes);
  });
  invalidate();
}

// The model box along the section axis; a model without extent (or none) gives 0..0.
function secAxisRange(axis) {
  if (bounds.isEmpty()) return [0, 0];
  return [bounds.min[axis], bounds.max[axis]];
}

function secAxis() {
  const a = secEl('sax')?.value;
  return a === 'x' || a === 'y' ? a : 'z';
}

window.updSec = () => {
  if (!secActive) return;
  const axis = secAxis();
  const [min, max] = secAxisRange(axis);
  const p = secGeo.sectionPlanes({
    axis, percent: Number(secEl('ssl')?.value ?? 50), flip: !!secEl('sflip')?.checked, min, max,
    depthText: secEl('sdep')?.value ?? String(secDepth),
  });
  secPlane.normal.set(...p.normal);
  secPlane.constant = p.constant;
  secDepth = p.depth;
  secFarPlane.normal.set(...p.farNormal);
  secFarPlane.constant = p.farConstant;
  const shh = secEl('shh');
  if (shh && document.activeElement !== shh) shh.value = p.cut.toFixed(1);
  applyClip();
};

window.updSecFromHeight = () => {
  if (!secActive) return;
  const [min, max] = secAxisRange(secAxis());
  const pct = secGeo.percentFromHeight(secEl('shh')?.value, min, max);
  if (pct === null) return;
  const ssl = secEl('ssl');
  if (ssl) ssl.value = pct;
  window.updSec();
};

function secShowBar(on) {
  secEl('sb')?.classList.toggle('sh', on);
  secEl('btn-sec')?.classList.toggle('on', on);
}

window.toggleSec = () => {
  secActive = !secActive;
  secShowBar(secActive);
  if (secActive) { window.updSec(); return; }
  secPlane.constant = secGeo.PLANE_AWAY;
  applyClip();
};

window.clrSec = () => {
  secActive = false;
  secShowBar(false);
  secPlane.constant = secGeo.PLANE_AWAY;
  secFarPlane.constant = secGeo.PLANE_AWAY;
  applyClip();
};

// The section basis with world vectors, and the map from plane to sheet coordinates; plans go
// into the drawing axes (their origin and angle, whether or not they are active).
function planeBasis(normal) {
  const b = secGeo.planeBasis(secVec(normal));
  return { u: new THREE.Vector3(...b.u), v: new THREE.Vector3(...b.v), n: new THREE.Vector3(...b.n) };
}

function makeSectionRemap(basis, isPlan) {
  const b = { u: secVec(basis.u), v: secVec(basis.v), n: secVec(basis.n) };
  return secGeo.sectionRemap(b, isPlan, { origin: UCS.origin.toArray(), axisX: ucsAxisX().toArray(), axisY: ucsAxisY().toArray() });
}

// Per geometry (by uuid) its box and its edges for the cut; a load clears both, and a geometry
// whose index changes drops its entries.
const _edgeCache = new Map();
const _bboxCache = new Map();
// Positions as a plain xyz float array, whatever the attribute's layout (interleaved, quantised).
const _secPosCache = new WeakMap();
function secPositions(attr) {
  if (!attr.isInterleavedBufferAttribute && attr.itemSize === 3 && attr.array instanceof Float32Array && !attr.normalized) return attr.array;
  let a = _secPosCache.get(attr);
  if (!a || a.version !== attr.version) {
    const arr = new Float32Array(attr.count * 3);
    for (let i = 0; i < attr.count; i++) { arr[3 * i] = attr.getX(i); arr[3 * i + 1] = attr.getY(i); arr[3 * i + 2] = attr.getZ(i); }
    a = { arr, version: attr.version };
    _secPosCache.set(attr, a);
  }
  return a.arr;
}

function secBox(g) {
  let b = _bboxCache.get(g.uuid);
  if (!b) {
    if (!g.boundingBox) g.computeBoundingBox();
    b = g.boundingBox.clone();
    _bboxCache.set(g.uuid, b);
  }
  return b;
}

// The colour-by groups of one export, from the section bar's choice.
function buildGrp(mode) {
  const ctx = secGrp.createGroupContext(mode, sidecarData);
  ctx.slotPid = new Map();
  for (const e of PS.entries) {
    if (e.inst < 0 || e.slot === null || e.slot === undefined || e.slot < 0) continue;
    if (!ctx.slotPid.has(e.mesh)) ctx.slotPid.set(e.mesh, new Map());
    ctx.slotPid.get(e.mesh).set(e.slot, e.pid);
  }
  return ctx;
}

function _grpPid(o, copy, tri) {
  if (o.isInstancedMesh) return _curGrp.slotPid.get(o)?.get(copy) ?? null;
  if (tri !== undefined) {
    const runs = PS.batchOf.get(o)?.runs;
    if (runs) return secGrp.runAt(runs, tri)?.pid ?? null;
  }
  return null;
}

// The group of the lines of object o in drawn copy `copy`, or, for a batched mesh in tag or
// component mode, a function of the triangle number; null when not grouping.
function _grpOf(o, copy, perTriangle) {
  const ctx = _curGrp;
  if (!ctx || ctx.mode === 'none') return null;
  if (ctx.mode === 'mat') {
    const m = Array.isArray(o.material) ? o.material[0] : o.material;
    return secGrp.groupOfColor(ctx, m?.color ? [m.color.r, m.color.g, m.color.b] : null);
  }
  if (perTriangle && PS.batchOf.has(o)) return (t) => secGrp.groupOfPid(ctx, _grpPid(o, copy, t));
  return secGrp.groupOfPid(ctx, _grpPid(o, copy));
}

// The world matrix of drawn copy i of o (its instance matrix for an instanced mesh).
function secCopyMatrix(o, i, into, tmp) {
  if (!o.isInstancedMesh) return into.copy(o.matrixWorld);
  o.getMatrixAt(i, tmp);
  return into.multiplyMatrices(o.matrixWorld, tmp);
}

// Cut segments {a, b (world [x, y, z]), gid} of the current section. The list carries `error`
// (a failure during the walk, after the toast) and `capped` (stopped at the cap).
function getSectionSegments() {
  const out = [];
  out.error = null;
  out.capped = false;
  if (!secActive || !currentModel) return out;
  const n = secPlane.normal.toArray(), c = secPlane.constant;
  const shared = new Set();
  const m = new THREE.Matrix4(), tmp = new THREE.Matrix4();
  try {
    currentModel.updateMatrixWorld();
    currentModel.traverse((o) => {
      if (out.length >= secCut.CUT_CAP) return;
      if (!o.isMesh || !o.visible || o.userData.psOverlay || o.userData.ifcHighlight) return;
      const g = o.geometry, pos = g?.attributes?.position;
      if (!pos) return;
      const arr = secPositions(pos), idx = g.index ? g.index.array : null;
      const box = secBox(g), lo = box.min.toArray(), hi = box.max.toArray();
      const copies = o.isInstancedMesh ? o.count : 1;
      for (let i = 0; i < copies && out.length < secCut.CUT_CAP; i++) {
        secCopyMatrix(o, i, m, tmp);
        const [dlo, dhi] = secProj.boxRange(lo, hi, m.elements, n, c);
        if (dlo >= secCut.CUT_EPS || dhi <= -secCut.CUT_EPS) continue;
        secCut.cutGeometry(arr, idx, m.elements, n, c, out, { gid: _grpOf(o, i, true), shared });
      }
    });
  } catch (e) {
    out.error = e;
    showToast('Section error: ' + (e?.message ?? String(e)));
  }
  if (out.length >= secCut.CUT_CAP) out.capped = true;
  return out;
}

// The edges of an object's geometry as xyz pairs, cached per geometry: a line object's own
// segments, a mesh's edges between faces at 20° or more and its open edges. Null when none.
function secEdges(o) {
  const g = o.geometry;
  if (_edgeCache.has(g.uuid)) return _edgeCache.get(g.uuid);
  let edges = null;
  if (o.isLineSegments) {
    const p = secPositions(g.attributes.position);
    if (g.index) {
      const ix = g.index.array;
      edges = new Float32Array(ix.length * 3);
      for (let k = 0; k < ix.length; k++) edges.set(p.subarray(3 * ix[k], 3 * ix[k] + 3), 3 * k);
    } else edges = p.slice(0, Math.floor(p.length / 6) * 6);
  } else {
    const eg = new THREE.EdgesGeometry(g, 20);
    edges = Float32Array.from(eg.attributes.position.array);
    eg.dispose();
  }
  if (!edges.length) edges = null;
  _edgeCache.set(g.uuid, edges);
  return edges;
}

const SEC_CAP_TOAST = 'Warning: hit the 6,000,000 cap \u2014 the drawing is MISSING LINES. Reduce D (depth) and export again.';

// Projected segments {a, b ([u, v]), gid, da, db} inside the view depth; records the walk's
// statistics as window._lastSectionStat. The list carries `error` like the cut's.
function getProjectedSegments() {
  const stat = secProj.newSectionStat();
  window._lastSectionStat = stat;
  const none = [];
  none.error = null;
  if (!secActive || !currentModel || !(secDepth > 0)) return none;
  const n = secPlane.normal.toArray(), c = secPlane.constant;
  const P = secProj.newProjection(secGeo.planeBasis(n), { n, c }, secDepth, stat);
  P.out.error = null;
  const m = new THREE.Matrix4(), tmp = new THREE.Matrix4();
  let real = false;
  currentModel.traverse((o) => { if (o.isLineSegments && o.geometry?.attributes?.position) real = true; });
  let stopped = false;
  try {
    currentModel.updateMatrixWorld();
    currentModel.traverse((o) => {
      if (stopped) return;
      const isMesh = o.isMesh && !o.userData.psOverlay && !o.userData.ifcHighlight;
      if (!(isMesh || o.isLineSegments) || !o.geometry?.attributes?.position) return;
      if (real && isMesh) { stat.meshSkippedRealEdges++; return; }
      if (!real && !isMesh) return;
      stat.meshes++;
      if (!o.visible) { stat.meshHidden++; return; }
      const box = secBox(o.geometry), lo = box.min.toArray(), hi = box.max.toArray();
      const edges = secEdges(o);
      if (!edges) { stat.noEdgeData++; return; }
      if (o.isLineSegments) stat.edgeSourceReal++; else stat.edgeSourceDerived++;
      const copies = o.isInstancedMesh ? o.count : 1;
      for (let i = 0; i < copies; i++) {
        stat.instTotal++;
        secCopyMatrix(o, i, m, tmp);
        if (!secProj.boxInBand(lo, hi, m.elements, n, c, secDepth)) { stat.instSkippedAABB++; continue; }
        if (!secProj.projectEdges(P, edges, m.elements, _grpOf(o, i, false))) {
          stopped = true;
          showToast(SEC_CAP_TOAST);
          return;
        }
      }
    });
  } catch (e) {
    console.error('[section] projected lines:', e);
    P.out.error = e;
  }
  return P.out;
}

window.__sectionTest = {
  state: () => ({
    secActive, secDepth, plane: [...secPlane.normal.toArray(), secPlane.constant], far: [...secFarPlane.normal.toArray(), secFarPlane.constant],
    clip: secClipList().map((p) => [...p.normal.toArray(), p.constant]),
    highlights: [HILITE_MAT, TRI_MAT].map((m) => m.clippingPlanes?.length ?? 0),
  }),
  getSectionSegments, getProjectedSegments, planeBasis, makeSectionRemap, applyClip,
  // The drawn colour at world points, after one render of the current view.
  pixels: (points) => {
    renderer.render(scene, camera);
    const gl = renderer.getContext(), size = renderer.getDrawingBufferSize(new THREE.Vector2());
    return points.map((p) => {
      const q = new THREE.Vector3(...p).project(camera);
      const b = new Uint8Array(4);
      gl.readPixels(Math.round((q.x + 1) / 2 * size.x), Math.round((q.y + 1) / 2 * size.y), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, b);
      return [...b];
    });
  },
  look: (from, to) => { camera.position.set(...from); camera.lookAt(...to); camTarget.set(...to); updateCameraFrustum(); camera.updateMatrixWorld(); },
  setLevel: (lo, hi) => {
    if (lo === null) { window.LEVELS.activeId = null; lvHiOn = false; }
    else { window.LEVELS.activeId = 'T'; lvPlaneLo.constant = -lo; lvHiOn = hi !== null; if (lvHiOn) lvPlaneHi.constant = hi; }
    applyClip();
  },
};
