// Diagnostics: the probe harness driven by the MOXV_ variables, the layout report and the
// camera trace. The three larger reports are in the 99-probe-*.js files that follow.
const PROBE_DEBUG_PATH = 'C:\\build\\probe-debug.log';
function probeDebug(text) {
  if (!nativeInvoke) return;
  try { nativeInvoke('write_text_file', { path: PROBE_DEBUG_PATH, contents: String(text) }).catch(() => {}); } catch { /* never fails */ }
}
// The longest decimal number at the start of the text, blanks skipped; NaN without one.
function probeNumber(t) {
  const m = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)/.exec(String(t ?? ''));
  return m ? Number(m[1]) : NaN;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r()));

async function writeLayoutReport(path) {
  try {
    const lines = [];
    for (const sel of ['#right-panel', '#rp', '#materials-panel', '#materials-list', '#dims-panel', '#info-panel',
      '#selection-panel', '#display-panel', '#labelsize-panel']) {
      const el = document.querySelector(sel);
      if (!el) { lines.push(sel + ' MISSING'); continue; }
      const r = el.getBoundingClientRect(), cs = getComputedStyle(el);
      lines.push(sel + ' rect.top=' + r.top + ' rect.height=' + r.height + ' clientHeight=' + el.clientHeight +
        ' scrollHeight=' + el.scrollHeight + ' inlineStyleHeight=' + el.style.height + ' computedHeight=' + cs.height +
        ' computedMaxHeight=' + cs.maxHeight + ' computedFlex=' + cs.flex + ' computedDisplay=' + cs.display);
    }
    lines.push('window.innerWidth=' + window.innerWidth + ' window.innerHeight=' + window.innerHeight + ' devicePixelRatio=' + window.devicePixelRatio);
    const rp = document.getElementById('rp');
    lines.push('rp.scrollHeight=' + (rp ? rp.scrollHeight : 'MISSING') + ' rp.clientHeight=' + (rp ? rp.clientHeight : 'MISSING') +
      ' rp.canScroll=' + (rp ? rp.scrollHeight > rp.clientHeight : false));
    lines.push('userAgent=' + navigator.userAgent);
    await nativeInvoke('write_text_file', { path, contents: lines.map((l) => l + '\n').join('') });
  } catch (e) {
    try { await nativeInvoke('write_text_file', { path, contents: 'LAYOUT-ERR: ' + (e?.message ?? String(e)) }); } catch { /* ignored */ }
  }
}

const f2 = (v) => v.toFixed(2);
const xyz = (v) => [v.x, v.y, v.z].map(f2).join(',');
const CAMTRACE = {
  on: false, path: '', buf: [], seq: 0, t0: 0, lastPos: null, lastTgt: null, frame: 0, lastFlush: 0, headerDone: false,
  FLUSH_MS: 2000, HEARTBEAT_FRAMES: 30,
  init(path) {
    this.on = !!path;
    this.path = path;
    this.t0 = performance.now();
    this.lastPos = camera.position.clone();
    this.lastTgt = camTarget.clone();
    if (!this.on) return;
    const opt = { passive: true };
    canvas.addEventListener('mousedown', (e) => this.line(e.type, e.button), opt);
    document.addEventListener('mouseup', (e) => this.line(e.type, e.button), opt);
    canvas.addEventListener('click', (e) => this.line(e.type, e.button), opt);
    canvas.addEventListener('wheel', (e) => this.line(e.type, 0), opt);
    const tick = () => {
      this.frame++;
      this.header();
      if (this.frame % this.HEARTBEAT_FRAMES === 0) this.line('h/nhip', 0);
      const now = performance.now();
      if (now - this.lastFlush > this.FLUSH_MS) { this.flush(); this.lastFlush = now; }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  },
  header() {
    // A model counts as open once its load has finished (overlay hidden), so the header
    // carries its placements and boxes.
    if (this.headerDone || !currentModel || !overlay.classList.contains('hd')) return;
    this.headerDone = true;
    const box = (a) => (a ? a.map((v) => Number(v.toFixed(2))).join(',') : 'empty');
    const cb = fileBox(sidecarData?.coreBox) ?? (coreBox.isEmpty() ? null : [...coreBox.min.toArray(), ...coreBox.max.toArray()]);
    this.buf.push('model=' + (currentModelPath ? fileNameOf(currentModelPath) : '?') + ' objects=' + PS.entries.length +
      ' coreBox=[' + box(cb) + '] fullBox=[' + box(fileBox(sidecarData?.fullBox)) + '] outlierCount=' + outlierCount +
      ' panMul=' + Math.max(camera.position.distanceTo(camTarget) * 0.1, 1).toFixed(3));
  },
  line(type, btn) {
    this.header();
    const dist = camera.position.distanceTo(camTarget);
    const dPos = camera.position.distanceTo(this.lastPos), dTgt = camTarget.distanceTo(this.lastTgt);
    let l = this.seq++ + ' ' + Math.round(performance.now() - this.t0) + 'ms ' + type + ' btn=' + (btn ?? 0) + ' tool=' + PS.tool +
      ' pos=' + xyz(camera.position) + ' tgt=' + xyz(camTarget) + ' near=' + camera.near + ' far=' + camera.far +
      ' orbPend=' + [_orbPend.x.toFixed(4), _orbPend.y.toFixed(4), _orbPend.pan ? 'pan' : 'orbit'].join(',') +
      ' dist=' + dist + ' dPos=' + f2(dPos) + ' dTgt=' + f2(dTgt);
    if (dPos > 0.02 * dist || dTgt > 0.02 * dist) l += '  <<< NHAY';
    this.buf.push(l);
    this.lastPos.copy(camera.position);
    this.lastTgt.copy(camTarget);
  },
  flush() {
    if (!this.on || !this.buf.length || !nativeInvoke) return;
    nativeInvoke('write_text_file', { path: this.path, contents: this.buf.join('\n') }).catch(() => {});
  },
};

function probeSetCamera(cfg) {
  const parts = String(cfg.target).split(',');
  const nums = parts.map(probeNumber);
  if (parts.length === 3 && nums.every(Number.isFinite)) {
    camTarget.set(nums[0], nums[1], nums[2]);
    const dist = probeNumber(cfg.dist) > 0 ? probeNumber(cfg.dist) : 60000;
    const orbitDeg = probeNumber(cfg.orbit);
    // Tilt 25 degrees above the target first, then turn about +Z, so the elevation holds at
    // every orbit angle.
    const dir = new THREE.Vector3(0, -1, 0).applyAxisAngle(new THREE.Vector3(1, 0, 0), THREE.MathUtils.degToRad(-25));
    if (Number.isFinite(orbitDeg) && orbitDeg !== 0) dir.applyAxisAngle(new THREE.Vector3(0, 0, 1), THREE.MathUtils.degToRad(orbitDeg));
    camera.position.copy(camTarget).addScaledVector(dir, dist);
    camera.lookAt(camTarget);
    updateCameraFrustum();
    if (isOrtho) window.updateOrthoFrustum?.();
  } else {
    if (window.fitAll) window.fitAll(); else if (currentModel) placeCameraForModel();
    const zoom = probeNumber(cfg.zoom);
    if (zoom > 0) {
      const orbitDeg = probeNumber(cfg.orbit);
      const off = camera.position.clone().sub(camTarget);
      if (Number.isFinite(orbitDeg) && orbitDeg !== 0) off.applyAxisAngle(new THREE.Vector3(0, 0, 1), THREE.MathUtils.degToRad(orbitDeg));
      camera.position.copy(camTarget).add(off.multiplyScalar(1 / zoom));
      camera.lookAt(camTarget);
      if (isOrtho) window.updateOrthoFrustum?.();
    }
  }
  invalidate();
}

function dataUrlBytes(url) {
  const bin = atob(url.slice(url.indexOf(',') + 1));
  const out = new Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

async function probeHarness() {
  probeDebug('probe: bat dau, nativeInvoke=' + typeof nativeInvoke);
  if (!nativeInvoke) return;
  const c = await nativeInvoke('probe_config', {});
  const cfg = { open: c[0], shot: c[1], wait: c[2], zoom: c[3], orbit: c[4], target: c[5], dist: c[6], layout: c[7],
    selftest: c[8], export: c[9], perf: c[10], level: c[11], bimtest: c[12], camtrace: c[13] };
  try {
    // The forced export path holds while this run is active only: a variable left set in the
    // environment must not send the user's own exports to a fixed file later.
    if (cfg.export) window.__moxvExportPath = cfg.export;
    probeDebug('probe: nhan duoc ' + Object.entries(cfg).map(([k, v]) => k + '=' + v).join(' '));
    window.__camTracePath = cfg.camtrace;
    CAMTRACE.init(cfg.camtrace);
    if (!cfg.open) { if (cfg.layout) await writeLayoutReport(cfg.layout); return; }
    loadFileFromPath(cfg.open);
    if (!cfg.shot && !cfg.layout && !cfg.selftest && !cfg.perf && !cfg.bimtest && !cfg.camtrace) return;
    PERF.on = !!cfg.perf;
    if (PERF.on) perfReset();
    const t0 = Date.now();
    const waitMs = Number(cfg.wait) * 1000;
    while (Date.now() - t0 < waitMs) {
      if (currentModel && overlay.classList.contains('hd')) break;
      await sleep(500);
    }
    await sleep(2500);
    if (cfg.layout) await writeLayoutReport(cfg.layout);
    probeSetCamera(cfg);
    await nextFrame(); await nextFrame();
    settleOrbit();
    if (cfg.level && currentModel) { window.lvApply?.(cfg.level); window.lvRender?.(); }
    camera.updateMatrixWorld();
    renderer.render(scene, camera);
    if (cfg.shot) {
      await nativeInvoke('write_binary_file', { path: cfg.shot, contents: dataUrlBytes(canvas.toDataURL('image/png')) });
      // Success only when a model is open; a waiting script still wakes on the marker.
      const marker = (currentModel ? 'PROBE-OK ' : 'PROBE-NO-MODEL ') + cfg.open;
      await nativeInvoke('write_text_file', { path: cfg.shot + '.txt', contents: marker });
    }
    settleOrbit();
    if (currentModel) {
      if (cfg.selftest) await runSelftest(cfg.selftest);
      if (cfg.perf) await runPerf(cfg.perf, cfg.open);
      if (cfg.bimtest) await runBimTest(cfg.bimtest);
    }
  } catch (e) {
    probeDebug('probe LOI: ' + (e?.message ?? String(e)));
    console.error('probe LOI:', e);
  } finally {
    if (cfg.export && window.__moxvExportPath === cfg.export) window.__moxvExportPath = '';
  }
}
probeHarness().catch((e) => console.error('probe LOI:', e));

try {
  window.qw3dElevation = registerElevation({
    button: document.getElementById('btn-elevation'),
    getModel() {
      if (currentModel && currentModelSource && !PS.deleted) return { source: currentModelSource, model: currentModel, key: currentModel };
      return currentModel ?? undefined;
    },
    getSelection() {
      if (!PS.selected.size) return undefined;
      const box = new THREE.Box3();
      for (const k of PS.selected) { const e = PS.byKey.get(k); if (e?.alive) box.union(PS.boxes[PS.entries.indexOf(e)]); }
      return box;
    },
    invoke: nativeInvoke,
    getLevelHint() {
      if (!currentModel || bounds.isEmpty()) return undefined;
      const h = bounds.max.z - bounds.min.z;
      return Math.round(bounds.min.z + Math.min(1200, h / 2));
    },
  });
} catch (e) {
  console.warn('elevation registration failed:', e?.message ?? e);
}
