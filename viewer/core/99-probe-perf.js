// Performance report of the probe harness (MOXV_PERF): orbit and zoom driven by synthetic
// events and measured by the counters, the view-jump probes, the GPU depth pick against a CPU ray
// cast, the hover pick, and the section drawing's frame against the world plane.
import * as perfText from './automation/probe-report.js';

const perfFrames = async (n) => { for (let i = 0; i < n; i++) await nextFrame(); };
const perfPoint = (v, dec) => perfText.fixedList(v.toArray ? v.toArray() : v, dec);

// Mouse and wheel events on the canvas at canvas-relative points (page coordinates on the event).
function perfEvent(kind, type, x, y, init = {}) {
  const r = canvas.getBoundingClientRect();
  const base = { bubbles: true, cancelable: true, clientX: r.left + x, clientY: r.top + y, button: 0, ...init };
  const Ev = kind === 'wheel' ? WheelEvent : kind === 'pointer' ? PointerEvent : MouseEvent;
  canvas.dispatchEvent(new Ev(type, base));
}
const perfPointerOff = () => {
  if (!PS.tool) return;
  PS.tool = false;
  document.getElementById('btn-pick-tool')?.classList.remove('on');
  canvas.style.cursor = '';
};

async function perfOrbit(lines) {
  const before = perfPoint(camera.position, 2);
  perfReset();
  perfPointerOff();
  const [cx, cy] = [canvas.clientWidth / 2, canvas.clientHeight / 2];
  perfEvent('mouse', 'mousedown', cx, cy, { buttons: 1 });
  for (let i = 0; i < 120; i++) { perfEvent('mouse', 'mousemove', cx + 3 * i, cy + i, { buttons: 1 }); await nextFrame(); }
  perfEvent('mouse', 'mouseup', cx + 357, cy + 119);
  await nextFrame();
  const t0 = performance.now();
  for (let n = 0; n < 301 && (Math.abs(_orbPend.x) > 1e-9 || Math.abs(_orbPend.y) > 1e-9); n++) await nextFrame();
  const settleMs = performance.now() - t0;
  settleOrbit();
  const after = perfPoint(camera.position, 2);
  lines.push('[orbit] settleMs=' + settleMs.toFixed(1));
  lines.push('camBefore=' + before + '  camAfter=' + after);
  lines.push(perfText.counterSummary('orbit', PERF));
  if (before === after) lines.push('KICH BAN KHONG TAI HIEN DUOC THAO TAC THAT');
}

async function perfZoom(lines) {
  perfReset();
  const [cx, cy] = [canvas.clientWidth / 2, canvas.clientHeight / 2];
  for (let i = 0; i < 40; i++) { perfEvent('wheel', 'wheel', cx, cy, { deltaY: i % 2 ? 100 : -100 }); await nextFrame(); }
  await nextFrame();
  lines.push(perfText.counterSummary('zoom', PERF));
}

const perfForward = () => camera.getWorldDirection(new THREE.Vector3());
const perfDegrees = (a, b) => THREE.MathUtils.radToDeg(a.angleTo(b));

async function perfJump(lines, tag, button) {
  const w = canvas.clientWidth, h = canvas.clientHeight;
  for (let i = 0; i < 4; i++) { perfEvent('wheel', 'wheel', 0.88 * w, 0.2 * h, { deltaY: -100 }); await nextFrame(); }
  await perfFrames(90);
  settleOrbit();
  const offAxis = perfDegrees(camTarget.clone().sub(camera.position), perfForward());
  const fwd = perfForward(), pos = camera.position.clone();
  const [cx, cy] = [w / 2, h / 2];
  perfEvent('mouse', 'mousedown', cx, cy, { button, buttons: button === 2 ? 2 : 1 });
  perfEvent('mouse', 'mousemove', cx + 2, cy, { button, buttons: button === 2 ? 2 : 1 });
  perfEvent('mouse', 'mouseup', cx + 2, cy, { button });
  await perfFrames(60);
  settleOrbit();
  const dist = camera.position.distanceTo(camTarget);
  lines.push('[nhay-' + tag + '] lechTruc=' + offAxis.toFixed(3) + 'deg gocNhinDoi=' + perfDegrees(fwd, perfForward()).toFixed(3) +
    'deg dPos/dist=' + (camera.position.distanceTo(pos) / (dist || 1)).toFixed(5));
}

// The first mesh hit through a canvas point: `gpu` as the GPU pick sees (visible meshes of the
// model), else any mesh of the scene.
function perfCast(x, y, gpu) {
  camera.updateMatrixWorld();
  raycaster.setFromCamera(new THREE.Vector2(x / canvas.clientWidth * 2 - 1, 1 - y / canvas.clientHeight * 2), camera);
  const hits = raycaster.intersectObjects(scene.children, true);
  return hits.find((h) => h.object.isMesh && (!gpu || (isInside(h.object, currentModel) && visibleChain(h.object)))) ?? null;
}
const perfObjName = (o) => o?.name || o?.type || 'null';

function perfDepthPoints() {
  const w = canvas.clientWidth, h = canvas.clientHeight;
  const pts = [];
  for (const [fx, fy] of [[0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]]) {
    let x = fx * w, y = fy * h;
    for (let t = 0; t < 60; t++) {
      if (perfCast(x, y, true)) { pts.push([x, y]); break; }
      x += (w / 2 - x) * 0.05;
      y += (h / 2 - y) * 0.05;
    }
  }
  const meshes = new Set(), inst = [];
  PS.entries.forEach((e, i) => {
    if (inst.length >= 2 || e.inst < 0 || e.alive === false || meshes.has(e.mesh)) return;
    const c = PS.boxes[i]?.getCenter(new THREE.Vector3())?.project(camera);
    if (!c || [c.x, c.y, c.z].some((v) => !(v >= -1 && v <= 1))) return;
    const x = (c.x + 1) / 2 * w, y = (1 - c.y) / 2 * h;
    if (!perfCast(x, y, true)?.object.isInstancedMesh) return;
    meshes.add(e.mesh);
    inst.push([x, y]);
  });
  return { pts: [...pts, ...inst], instancedFound: inst.length };
}

function perfDepthCheck(lines) {
  const size = bounds.isEmpty() ? new THREE.Vector3() : bounds.getSize(new THREE.Vector3());
  const sz = Math.max(size.x, size.y, size.z) || 10;
  lines.push('[frustum] sz=' + sz.toFixed(1) + ' near=' + camera.near + ' far=' + camera.far + ' ratio=' + camera.far / camera.near +
    ' camPos=' + perfPoint(camera.position, 1) + ' camTargetDist=' + camera.position.distanceTo(camTarget).toFixed(1) + ' modelDiag=' + modelDiag.toFixed(1));
  const { pts, instancedFound } = perfDepthPoints();
  const rows = [];
  let maxErr = -1, instancedN = 0;
  pts.forEach(([x, y], i) => {
    const cpu = perfCast(x, y, true), all = perfCast(x, y, false);
    const gpu = pickDepthPoint(x, y), dg = _depthDiag;
    if (cpu?.object.isInstancedMesh) instancedN++;
    let err = null;
    if (gpu && cpu) {
      err = gpu.distanceTo(cpu.point) / (modelDiag || 1) * 100;
      maxErr = Math.max(maxErr, err);
    }
    const na = (v, f) => (v === null || v === undefined ? 'n/a' : f(v));
    rows.push('  p' + i + ' px=' + x.toFixed(0) + ',' + y.toFixed(0));
    rows.push('     cpuModel=' + (cpu ? perfPoint(cpu.point, 1) : 'null') + ' obj=' + perfObjName(cpu?.object) + ' inst=' + !!cpu?.object.isInstancedMesh);
    rows.push('     cpuAll  =' + (all ? perfPoint(all.point, 1) : 'null') + ' obj=' + perfObjName(all?.object));
    rows.push('     gpu     =' + (gpu ? perfPoint(gpu, 1) : 'null') + ' d=' + na(dg?.d, (v) => v.toFixed(4)) + ' rgba=' + na(dg?.rgba, (v) => v.join(',')) +
      ' distFwd=' + na(dg?.distFwd, (v) => v.toFixed(1)) + ' cosA=' + na(dg?.cosA, (v) => v.toFixed(4)) + ' reason=' + na(dg?.reason, String));
    rows.push('     errPct=' + (err === null ? 'n/a' : err.toFixed(4)));
  });
  lines.push('[depthcheck] n=' + pts.length + ' instancedN=' + instancedN + ' maxErrPct=' + (maxErr < 0 ? 'NO-HIT' : maxErr.toFixed(4)));
  if (!instancedFound) lines.push('[depthcheck] instancedN=0 KHONG TIM DUOC INSTANCED TRONG KHUNG NHIN');
  lines.push(...rows);
  lines.push('[depthcheck] ' + (maxErr >= 0 && maxErr <= 1 && instancedFound ? 'OK \u2014 pickDepthPoint giu' : 'FAIL \u2014 wheel da quay ve raycast CPU (F3a)'));
}

async function perfHover(lines) {
  perfReset();
  const w = canvas.clientWidth, h = canvas.clientHeight;
  let at = [w / 2, h / 2];
  search: for (let r = 0; r < 8; r++) {
    for (let c = 0; c < 8; c++) {
      const p = [(c + 0.5) * w / 8, (r + 0.5) * h / 8];
      if (perfCast(p[0], p[1], false)) { at = p; break search; }
    }
  }
  perfEvent('pointer', 'pointermove', at[0], at[1], { buttons: 0 });
  perfEvent('mouse', 'mousemove', at[0], at[1], { buttons: 0 });
  await sleep(200);
  await nextFrame();
  lines.push('[hover] pickN=' + PERF.pickN + ' hoveredClusterId=' + hoveredClusterId);
  if (!(PERF.pickN >= 1 && hoveredClusterId >= 0)) lines.push('HOVER F2 HONG: hover da bi giet');
}

function perfSectionOff() {
  secActive = false;
  secPlane.constant = secGeo.PLANE_AWAY;
  secFarPlane.constant = secGeo.PLANE_AWAY;
  applyClip();
  ucsResetState();
}

function perfDxfRun(lines, tag, axis, kind) {
  document.getElementById('sax').value = axis;
  document.getElementById('ssl').value = '50';
  secActive = true;
  window.updSec();
  ucsResetState();
  const segs = getSectionSegments();
  const ends = [];
  for (const s of segs) ends.push(s.a, s.b);
  if (kind === 'ucs') {
    const o = new THREE.Vector3();
    for (const p of ends) o.add(new THREE.Vector3(...p));
    if (ends.length) o.multiplyScalar(1 / ends.length);
    UCS.origin.copy(o);
    UCS.angle = THREE.MathUtils.degToRad(30);
    UCS.active = true;
    ucsUpdate();
  }
  const n = secPlane.normal.clone();
  const basis = planeBasis(n);
  const isPlan = Math.abs(n.z) > 0.9;
  const remap = makeSectionRemap(basis, isPlan);
  const points = ends.map((w) => {
    const v = new THREE.Vector3(...w);
    const old = [v.dot(basis.u), v.dot(basis.v)];
    return { world: w, old, new: remap(old[0], old[1]) };
  });
  lines.push(...perfText.dxfCheckLines({
    tag, axis, kind, isPlan, ucsActive: UCS.active, ucsAngleDeg: THREE.MathUtils.radToDeg(UCS.angle), ucsOrigin: UCS.origin.toArray(),
    normal: n.toArray(), points,
  }));
  perfSectionOff();
}

async function runPerf(path, openPath) {
  const lines = ['model=' + (openPath ? fileNameOf(openPath) : '?') + '  objects=' + PS.entries.length];
  await perfOrbit(lines);
  await perfZoom(lines);
  await perfJump(lines, 'pan', 2);
  await perfJump(lines, 'orbit', 0);
  perfDepthCheck(lines);
  await perfHover(lines);
  perfDxfRun(lines, '[dxfcheck:plan-world]', 'z', 'world');
  perfDxfRun(lines, '[dxfcheck:plan-ucs]', 'z', 'ucs');
  perfDxfRun(lines, '[dxfcheck:elev]', 'x', 'elev');
  lines.push('[dxfcheck] xong \u2014 da tat mat cat + UCS reset sau ca ba lan');
  const text = lines.join('\n');
  console.log(text);
  try {
    await nativeInvoke('write_text_file', { path, contents: text });
  } catch (e) {
    try { await nativeInvoke('write_text_file', { path, contents: 'PERF-ERR: ' + (e?.message ?? String(e)) }); } catch { /* ignored */ }
  }
  return lines;
}
