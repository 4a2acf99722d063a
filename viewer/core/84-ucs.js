// Drawing axes: an origin and a turn about world +Z that plans, views and the information panel
// use; set by two picked points, an angle, flips, an origin pick, or by dragging the gizmo.
import * as ucsMath from './tools/ucs.js';

const UCS = { active: false, origin: new THREE.Vector3(0, 0, 0), angle: 0 };
const UCS_Z = new THREE.Vector3(0, 0, 1);
let ucsPickMode = 0;
let ucsOrgMode = false;
let ucsPickP1 = null;
let ucsSnapWasOn = false;
let ucsPanelOpen = true;
let ucsGizmoPickable = false;
let ucsDrag = null;
let _ucsCursor = '';

const ucsAxisX = () => new THREE.Vector3(...ucsMath.axisX(UCS.angle));
const ucsAxisY = () => new THREE.Vector3(...ucsMath.axisY(UCS.angle));
const worldToUcs = (p) => new THREE.Vector3(...ucsMath.toUcs([p.x, p.y, p.z], UCS.origin.toArray(), UCS.angle));
const ucsToWorld = (p) => new THREE.Vector3(...ucsMath.fromUcs([p.x, p.y, p.z], UCS.origin.toArray(), UCS.angle));

// Three arrows at unit length, drawn over the model; they answer ray casts only while the gate
// ucsGizmoPickable is open, so no other pick ever lands on them.
const ucsGizmo = (() => {
  const g = new THREE.Group();
  g.name = 'ucsGizmo';
  g.visible = false;
  const gated = function (raycaster, hits) { if (ucsGizmoPickable) THREE.Mesh.prototype.raycast.call(this, raycaster, hits); };
  const axes = [['x', '#ff3b30', new THREE.Vector3(1, 0, 0)], ['y', '#34c759', new THREE.Vector3(0, 1, 0)], ['z', '#007aff', new THREE.Vector3(0, 0, 1)]];
  for (const [name, colour, dir] of axes) {
    const mat = new THREE.MeshBasicMaterial({ color: colour, depthTest: false });
    const turn = new THREE.Quaternion().setFromUnitVectors(new THREE.Vector3(0, 1, 0), dir);
    for (const [geo, at] of [[new THREE.CylinderGeometry(0.03, 0.03, 0.85, 8), 0.425], [new THREE.ConeGeometry(0.09, 0.15, 10), 0.935]]) {
      const m = new THREE.Mesh(geo, mat);
      m.quaternion.copy(turn);
      m.position.copy(dir).multiplyScalar(at);
      m.renderOrder = 1000;
      m.userData.ucsAxisName = name;
      m.raycast = gated;
      g.add(m);
    }
    const c = document.createElement('canvas');
    c.width = c.height = 128;
    const ctx = c.getContext('2d');
    ctx.font = 'bold 90px Arial';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.shadowColor = 'rgba(0, 0, 0, 0.9)';
    ctx.shadowBlur = 14;
    ctx.fillStyle = colour;
    ctx.fillText(name.toUpperCase(), 64, 68);
    const tex = new THREE.CanvasTexture(c);
    tex.colorSpace = THREE.SRGBColorSpace;
    const s = new THREE.Sprite(new THREE.SpriteMaterial({ map: tex, depthTest: false }));
    s.position.copy(dir).multiplyScalar(1.18);
    s.scale.setScalar(0.3);
    s.renderOrder = 1001;
    s.raycast = () => {};
    g.add(s);
  }
  scene.add(g);
  return g;
})();

const ucsEl = (id) => document.getElementById(id);

function ucsMarks() {
  ucsEl('ucs-pick')?.classList.toggle('on', ucsPickMode > 0);
  ucsEl('ucs-org')?.classList.toggle('on', ucsOrgMode);
  const pg = ucsEl('ucs-pg');
  if (!pg) return;
  pg.classList.toggle('on', ucsOrgMode || ucsPickMode > 0);
  pg.textContent = ucsOrgMode ? 'Click a point on the model to set origin'
    : ucsPickMode === 1 ? 'Click point 1 (start)' : ucsPickMode === 2 ? 'Click point 2 (direction)' : '';
}

function ucsUpdate() {
  const ang = ucsEl('ucs-ang');
  if (ang) ang.value = ucsMath.angleField(UCS.angle);
  const st = ucsEl('ucs-stat');
  if (st) st.textContent = ucsMath.statusText(UCS.active, UCS.origin.toArray(), UCS.angle);
  ucsMarks();
  invalidate();
}

// A pick turns snapping on for its clicks and back off afterwards only when it was off before.
function ucsSnapOn() {
  if (ucsPickMode || ucsOrgMode) return;
  ucsSnapWasOn = snapEnabled;
  if (!snapEnabled) window.toggleSnap(ucsEl('btn-snap'));
}
function ucsSnapRestore() {
  if (!ucsSnapWasOn && snapEnabled) window.toggleSnap(ucsEl('btn-snap'));
}

function ucsBeginPick() {
  if (PS.tool) window.togglePickTool();
  legacyToolsOff();
  ucsSnapOn();
  ucsOrgMode = false;
  ucsPickMode = 1;
  ucsPickP1 = null;
  ucsMarks();
}
window.ucsBeginPick = ucsBeginPick;

function ucsCancelPick() {
  if (!ucsPickMode && !ucsOrgMode) return;
  ucsPickMode = 0;
  ucsOrgMode = false;
  ucsPickP1 = null;
  ucsMarks();
  ucsSnapRestore();
}

function ucsResetState() {
  UCS.active = false;
  UCS.origin.set(0, 0, 0);
  UCS.angle = 0;
  ucsCancelPick();
  ucsUpdate();
}

window.ucsSetOrigin = () => {
  ucsSnapOn();
  ucsPickMode = 0;
  ucsPickP1 = null;
  ucsOrgMode = true;
  showToast('Set origin here: click a point on the model');
  ucsMarks();
};
window.ucsFlip = () => { UCS.angle += Math.PI; UCS.active = true; ucsUpdate(); };
window.ucsReset = () => { ucsResetState(); showToast('Reset to world'); };
window.ucsAngChange = (value) => {
  const deg = typeof value === 'number' ? value : String(value ?? '').trim() === '' ? NaN : Number(value);
  if (!Number.isFinite(deg)) return;
  UCS.angle = THREE.MathUtils.degToRad(deg);
  UCS.active = true;
  ucsUpdate();
};

// A visible, unclipped mesh point under the pointer, snapped; the gizmo's gate stays closed.
function ucsSurfacePoint(ev) {
  camera.updateMatrixWorld();
  raycaster.setFromCamera(pointerNdc(ev), camera);
  const kept = (h) => {
    if (!h.object.isMesh || !visibleChain(h.object)) return false;
    const mat = Array.isArray(h.object.material) ? h.object.material[0] : h.object.material;
    return !(mat?.clippingPlanes ?? []).some((pl) => pl.distanceToPoint(h.point) < 0);
  };
  const hit = raycaster.intersectObject(scene, true).find(kept);
  return hit ? snapToPoint(hit).point : null;
}

function ucsHandlePick(ev) {
  const p = ucsSurfacePoint(ev);
  if (!p) { showToast('Click on model surface'); return; }
  if (ucsOrgMode) {
    UCS.origin.copy(p);
    ucsOrgMode = false;
    // Snapping goes back first: its own toast would otherwise replace the result.
    ucsSnapRestore();
    showToast('Drawing axes origin set');
    ucsUpdate();
    return;
  }
  if (ucsPickMode === 1) {
    ucsPickP1 = p.clone();
    ucsPickMode = 2;
    showToast('Click point 2 (direction)');
    ucsMarks();
    return;
  }
  if (ucsPickMode !== 2) return;
  const r = ucsMath.twoPointAngle(ucsPickP1.toArray(), p.toArray(), modelDiag);
  if (r.error) { showToast('Two points are too close (or vertically aligned) \u2014 pick again'); return; }
  if (r.short) showToast('Warning: short baseline \u2014 the angle may be imprecise');
  UCS.angle = r.angle;
  UCS.origin.copy(ucsPickP1);
  UCS.active = true;
  ucsPickMode = 0;
  ucsPickP1 = null;
  ucsSnapRestore();
  showToast('Drawing axes set');
  ucsUpdate();
}

// Each frame: shown while the panel is open or the axes are active, at the origin, turned by the
// angle, 12 % of the view height there. Marks the frame only when something changed.
function ucsGizmoFrame() {
  const on = ucsPanelOpen || UCS.active;
  let changed = ucsGizmo.visible !== on;
  ucsGizmo.visible = on;
  if (on) {
    const h = camera.isOrthographicCamera ? (camera.top - camera.bottom) / camera.zoom
      : 2 * Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2) * camera.position.distanceTo(UCS.origin);
    const s = Math.max(h * 0.12, 0.001);
    changed ||= !ucsGizmo.position.equals(UCS.origin) || ucsGizmo.rotation.z !== UCS.angle || ucsGizmo.scale.x !== s;
    ucsGizmo.position.copy(UCS.origin);
    ucsGizmo.rotation.set(0, 0, UCS.angle);
    ucsGizmo.scale.setScalar(s);
  }
  if (changed) renderDirty = true;
}

// The pointer's bearing about the origin on the horizontal plane through it, or null when the
// ray runs nearly horizontal or misses the plane.
function ucsBearing(ray) {
  if (Math.abs(ray.direction.z) < 1e-4) return null;
  const p = ray.intersectPlane(new THREE.Plane(UCS_Z, -UCS.origin.z), new THREE.Vector3());
  return p ? Math.atan2(p.y - UCS.origin.y, p.x - UCS.origin.x) : null;
}

// Left press: a hit on the X or Y arrow starts turning the axes; answers whether it did, so that
// navigation does not start.
function ucsGizmoPress(ev) {
  if (ev.button !== 0 || !ucsGizmo.visible) return false;
  camera.updateMatrixWorld();
  ucsGizmo.updateMatrixWorld(true);
  raycaster.setFromCamera(pointerNdc(ev), camera);
  ucsGizmoPickable = true;
  let hits;
  try { hits = raycaster.intersectObject(ucsGizmo, true); } finally { ucsGizmoPickable = false; }
  const axis = hits.find((h) => h.object.userData.ucsAxisName)?.object.userData.ucsAxisName;
  if (axis !== 'x' && axis !== 'y') return false;
  const b = ucsBearing(raycaster.ray);
  if (b === null) return false;
  ucsDrag = { grabAngle: b, angleAtGrab: UCS.angle };
  UCS.active = true;
  moved = true;
  _ucsCursor = canvas.style.cursor;
  canvas.style.cursor = 'grabbing';
  ucsUpdate();
  return true;
}

window.addEventListener('mousemove', (ev) => {
  if (!ucsDrag) return;
  camera.updateMatrixWorld();
  raycaster.setFromCamera(pointerNdc(ev), camera);
  const b = ucsBearing(raycaster.ray);
  if (b === null) return;
  const a = ucsDrag.angleAtGrab + (b - ucsDrag.grabAngle);
  UCS.angle = ev.shiftKey ? ucsMath.snap15(a) : a;
  UCS.active = true;
  ucsUpdate();
});
window.addEventListener('mouseup', () => {
  if (!ucsDrag) return;
  ucsDrag = null;
  canvas.style.cursor = _ucsCursor;
});
ucsUpdate();

// Test hook: the drawing axes' module state as plain data.
window.__ucsTest = {
  state: () => ({ active: UCS.active, origin: UCS.origin.toArray(), angle: UCS.angle, pickMode: ucsPickMode, orgMode: ucsOrgMode,
    panelOpen: ucsPanelOpen, snap: snapEnabled, dragging: !!ucsDrag,
    gizmo: { visible: ucsGizmo.visible, scale: ucsGizmo.scale.x, position: ucsGizmo.position.toArray(), turn: ucsGizmo.rotation.z } }),
  setPanelOpen: (on) => { ucsPanelOpen = !!on; invalidate(); },
  axes: () => ({ x: ucsAxisX().toArray(), y: ucsAxisY().toArray() }),
  toWorld: (p) => ucsToWorld(new THREE.Vector3(...p)).toArray(),
  toUcs: (p) => worldToUcs(new THREE.Vector3(...p)).toArray(),
};
