// Navigation: left drag orbits, other buttons pan, the wheel zooms towards the pointer; the
// render loop pays the pending amounts out with exponential damping.
const ORBIT_DAMP_K = 18;
const ORBIT_RAD_PER_PX = 0.0022;
// A press counts as a drag once the pointer has left the press point by more than this, in
// total, so a slow orbit (many small steps) does not select on release.
const CLICK_SLOP_PX = 3;
let md = false, mb = 0, mx = 0, my = 0, moved = false;
let _pressX = 0, _pressY = 0;
const _orbPend = { x: 0, y: 0, pan: false };
const _zoomPend = { logF: 0, p: null };

const minTargetDepth = () => Math.max(20 * camera.near, 1e-6);

function orbit(dx, dy) {
  const off = camera.position.clone().sub(camTarget);
  const r = off.length();
  if (!(r > 0)) return;
  let th = Math.atan2(off.y, off.x);
  let ph = Math.acos(THREE.MathUtils.clamp(off.z / r, -1, 1));
  th -= dx;
  ph = THREE.MathUtils.clamp(ph - dy, 0.05, Math.PI - 0.05);
  camera.position.set(camTarget.x + r * Math.sin(ph) * Math.cos(th), camTarget.y + r * Math.sin(ph) * Math.sin(th), camTarget.z + r * Math.cos(ph));
  camera.lookAt(camTarget);
}

function pan(dx, dy) {
  const f = camTarget.clone().sub(camera.position).normalize();
  const right = new THREE.Vector3().crossVectors(f, new THREE.Vector3(0, 0, 1)).normalize();
  const up = new THREE.Vector3().crossVectors(right, f);
  const d = right.multiplyScalar(dx).addScaledVector(up, dy);
  camera.position.add(d);
  camTarget.add(d);
  camera.lookAt(camTarget);
}

function _applyZoomStep(logStep) {
  if (!_zoomPend.p) return;
  const f = Math.exp(logStep), p = _zoomPend.p;
  camera.position.sub(p).multiplyScalar(f).add(p);
  camTarget.sub(p).multiplyScalar(f).add(p);
  const fwd = camera.getWorldDirection(new THREE.Vector3());
  const depth = camTarget.clone().sub(camera.position).dot(fwd);
  const min = minTargetDepth();
  if (!(depth > min)) camTarget.copy(camera.position).addScaledVector(fwd, min);
  camera.updateMatrixWorld();
}

function settleOrbit() {
  if (_zoomPend.logF) { _applyZoomStep(_zoomPend.logF); _zoomPend.logF = 0; }
  if (_orbPend.x || _orbPend.y) { (_orbPend.pan ? pan : orbit)(_orbPend.x, _orbPend.y); _orbPend.x = _orbPend.y = 0; }
  invalidate();
}
window.settleOrbit = settleOrbit;

function dampStep(dt) {
  if (_orbPend.x || _orbPend.y) {
    const a = 1 - Math.exp(-ORBIT_DAMP_K * dt);
    const sx = _orbPend.x * a, sy = _orbPend.y * a;
    (_orbPend.pan ? pan : orbit)(sx, sy);
    _orbPend.x -= sx; _orbPend.y -= sy;
    if (Math.abs(_orbPend.x) < 1e-6 && Math.abs(_orbPend.y) < 1e-6) _orbPend.x = _orbPend.y = 0;
  }
  if (_zoomPend.logF) {
    const step = _zoomPend.logF * (1 - Math.exp(-ORBIT_DAMP_K * dt));
    _applyZoomStep(step);
    _zoomPend.logF -= step;
    if (Math.abs(_zoomPend.logF) < 1e-5) { _applyZoomStep(_zoomPend.logF); _zoomPend.logF = 0; }
  }
}

canvas.addEventListener('mousedown', (ev) => {
  _orbPend.x = _orbPend.y = 0; _orbPend.pan = false;
  _zoomPend.logF = 0;
  if (PS.tool && ev.button === 0) return;
  cancelHoverPick();
  if (ucsGizmoPress(ev)) return;
  md = true; mb = ev.button; mx = _pressX = ev.clientX; my = _pressY = ev.clientY; moved = false;
});
window.addEventListener('mouseup', () => { md = false; });
window.addEventListener('mousemove', (ev) => {
  if (!md) return;
  const dx = (ev.clientX - mx) * ORBIT_RAD_PER_PX, dy = (ev.clientY - my) * ORBIT_RAD_PER_PX;
  if (Math.hypot(ev.clientX - _pressX, ev.clientY - _pressY) > CLICK_SLOP_PX) moved = true;
  mx = ev.clientX; my = ev.clientY;
  if (mb === 0) {
    _orbPend.pan = false;
    _orbPend.x += dx; _orbPend.y += dy;
  } else {
    const k = Math.max(0.1 * camera.position.distanceTo(camTarget), 1);
    _orbPend.pan = true;
    _orbPend.x += -dx * k; _orbPend.y += dy * k;
  }
});
canvas.addEventListener('wheel', (ev) => {
  ev.preventDefault();
  if (camera.isOrthographicCamera) {
    camera.zoom = THREE.MathUtils.clamp(camera.zoom / (ev.deltaY > 0 ? 1.12 : 0.88), 0.1, 100);
    camera.updateProjectionMatrix();
    return;
  }
  const t0 = PERF.on ? performance.now() : 0;
  const factor = ev.deltaY > 0 ? 1.12 : 0.88;
  camera.updateMatrixWorld();
  const fwd = camera.getWorldDirection(new THREE.Vector3());
  let D = camTarget.clone().sub(camera.position).dot(fwd);
  const min = minTargetDepth();
  if (!(D > min)) D = min;
  raycaster.setFromCamera(pointerNdc(ev), camera);
  const dir = raycaster.ray.direction;
  const cosA = Math.max(dir.dot(fwd), 1e-3);
  _zoomPend.p = camera.position.clone().addScaledVector(dir, D / cosA);
  _zoomPend.logF += Math.log(factor);
  if (PERF.on) { PERF.wheelN++; PERF.wheelMs += performance.now() - t0; }
}, { passive: false });
canvas.addEventListener('contextmenu', (ev) => ev.preventDefault());
