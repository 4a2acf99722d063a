// Snap switch with triangle-local point snapping, the length and area formats with the unit
// setting, sprite label sizing, and what remains of the superseded measuring tools.
import { lengthText as fmtLengthText, areaText as fmtAreaText } from './tools/format.js';

// Screen radius, in CSS pixels, within which a snap candidate wins.
const SNAP_PX = 15;
let snapEnabled = false;
let unitMode = 'mm';
let labelScale = 0.8;
// The measurement tool superseded the core's distance, edge, area and angle tools: their flags
// stay false, and only clearDimMode is still called (before the tool starts a mode).
let dimActive = false;
let edgeToolActive = false;
let areaToolActive = false;
let angleToolActive = false;
let _snapIndicatorTimer = null;

function worldToScreen(p) {
  camera.updateMatrixWorld();
  const v = new THREE.Vector3(p.x, p.y, p.z).project(camera);
  return { x: (v.x * 0.5 + 0.5) * canvas.clientWidth, y: (-v.y * 0.5 + 0.5) * canvas.clientHeight };
}

// Looks only at the hit triangle, so a call costs the same on any mesh.
function snapToPoint(hit) {
  const face = { point: hit?.point ? hit.point.clone() : new THREE.Vector3(), type: 'face' };
  const o = hit?.object, g = o?.geometry, pos = g?.attributes?.position;
  if (!snapEnabled || !o || !o.isMesh || hit.faceIndex == null || !pos) return face;
  const M = o.matrixWorld.clone();
  if (o.isInstancedMesh && hit.instanceId != null) { const im = new THREE.Matrix4(); o.getMatrixAt(hit.instanceId, im); M.multiply(im); }
  const k = hit.faceIndex * 3;
  const v = [0, 1, 2].map((j) => new THREE.Vector3().fromBufferAttribute(pos, g.index ? g.index.getX(k + j) : k + j).applyMatrix4(M));
  const ref = worldToScreen(hit.point);
  const nearest = (points) => {
    let best = null, bestD = Infinity;
    for (const p of points) {
      const s = worldToScreen(p), d = Math.hypot(s.x - ref.x, s.y - ref.y);
      if (d < bestD) { bestD = d; best = p; }
    }
    return bestD < SNAP_PX ? best : null;
  };
  const sides = [[v[0], v[1]], [v[1], v[2]], [v[2], v[0]]];
  let p = nearest(v);
  if (p) return { point: p.clone(), type: 'vertex' };
  p = nearest(sides.map(([a, b]) => a.clone().add(b).multiplyScalar(0.5)));
  if (p) return { point: p, type: 'midpoint' };
  p = nearest(sides.map(([a, b]) => new THREE.Line3(a, b).closestPointToPoint(hit.point, true, new THREE.Vector3())));
  if (p) return { point: p, type: 'edge' };
  return face;
}

window.toggleSnap = (button) => {
  snapEnabled = !snapEnabled;
  button?.classList?.toggle('on', snapEnabled);
  const ind = document.getElementById('snap-indicator');
  if (ind) {
    ind.textContent = 'Snap: ' + (snapEnabled ? 'ON' : 'OFF');
    ind.classList.add('active');
    clearTimeout(_snapIndicatorTimer);
    _snapIndicatorTimer = setTimeout(() => ind.classList.remove('active'), 2000);
  }
  showToast('Snap ' + (snapEnabled ? 'enabled' : 'disabled'));
};

window.toggleUnit = () => {
  unitMode = unitMode === 'mm' ? 'm' : 'mm';
  const b = document.getElementById('btn-unit');
  if (b) b.textContent = unitMode;
  showToast('Unit: ' + unitMode);
};
const fmtLen = (mm) => fmtLengthText(mm, unitMode, false);
const fmtArea = (mm2) => fmtAreaText(mm2, unitMode, false);

function clearDimMode() {
  dimActive = false;
  document.getElementById('btn-dim')?.classList.remove('on');
}
window.clearDimMode = clearDimMode;

// The measurement tool's install replaces this with its own clear; before that there are no
// measurements to remove.
window.clearAllDims = () => {
  document.getElementById('dims-list')?.replaceChildren();
  showToast('All dimensions cleared');
};

// Ends the superseded tools; handed to the measurement tool, which calls it before a mode starts.
function legacyToolsOff() {
  window.clearDimMode();
  for (const [on, id] of [[areaToolActive, 'btn-area'], [angleToolActive, 'btn-angle']]) {
    if (on) document.getElementById(id)?.classList.remove('on');
  }
  areaToolActive = false;
  angleToolActive = false;
}

// A sprite label keeps 0.05 x labelScale of the view height at its distance; its image is 4:1.
function sizeDimLabel(sprite) {
  const h = 0.05 * labelScale * (camera.isOrthographicCamera ? (camera.top - camera.bottom) / camera.zoom
    : 2 * Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2) * camera.position.distanceTo(sprite.position));
  sprite.scale.set(4 * h, h, 1);
}
const sizeSceneLabels = () => { for (const o of scene.children) if (o.isSprite) sizeDimLabel(o); };

window.setLabelScale = (value) => {
  const v = Number(value);
  if (!Number.isFinite(v)) return;
  labelScale = v;
  const el = document.getElementById('label-scale-val');
  if (el) el.textContent = v.toFixed(1) + '\u00d7';
  sizeSceneLabels();
  invalidate();
};

// Test hook: snapping of the first mesh hit under a client point, the formats and the settings.
window.__snapTest = {
  snapAt(x, y) {
    if (!currentModel) return null;
    camera.updateMatrixWorld();
    raycaster.setFromCamera(pointerNdc({ clientX: x, clientY: y }), camera);
    const hit = raycaster.intersectObject(currentModel, true).find((h) => h.object.isMesh && visibleChain(h.object));
    if (!hit) return null;
    const r = snapToPoint(hit);
    return { point: r.point.toArray(), type: r.type, instance: hit.instanceId ?? null };
  },
  fmtLen: (v) => fmtLen(v),
  fmtArea: (v) => fmtArea(v),
  state: () => ({ snapEnabled, unitMode, labelScale, dimActive, edgeToolActive, areaToolActive, angleToolActive }),
  sprite() {
    const s = new THREE.Sprite(new THREE.SpriteMaterial());
    s.position.copy(camTarget);
    scene.add(s);
    sizeDimLabel(s);
    const out = { scale: s.scale.toArray(), distance: camera.position.distanceTo(s.position), fov: camera.fov };
    scene.remove(s);
    return out;
  },
};
