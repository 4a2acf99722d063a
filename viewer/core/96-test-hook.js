// The page tests' hook: the render loop stopped and stepped on the test's clock, a snapshot of
// the loop's and the model's state, and the core's own functions the tests call directly.
window.__readerTest = {
  stopLoop() { _loopOn = false; },
  frame: (t) => frame(t),
  state: () => ({ navQuality, navCullHidden, navEdgesHidden, pixelRatio: renderer.getPixelRatio(), lastNav,
    orbPend: { ..._orbPend }, zoomLogF: _zoomPend.logF, camera: window.reader.camera(), totalTriangles, outlierCount,
    coreBox: [...coreBox.min.toArray(), ...coreBox.max.toArray()], bounds: [...bounds.min.toArray(), ...bounds.max.toArray()],
    currentModelPath, entries: PS.entries.length }),
  ps: () => PS,
  indexPathFor, texDiagnose, pickCluster, pickDepthPoint, psMarquee, psClickPick, placeCameraForModel, updateNavCull,
  THREE, updateInfoPanel, cam: () => camera, ortho: () => isOrtho,
  setMd: (v, b = 0) => { md = v; mb = b; },
  selectKeys: (keys, mode) => psSelectKeys(keys, mode),
  model: () => currentModel,
  setCluster: (name, v) => setClusterUniform(name, v),
  depthDiag: () => _depthDiag,
  perf: () => PERF,
  aimAway: () => { camTarget.set(1e7, 1e7, 1e7); camera.position.set(1e7 + 100, 1e7, 1e7); camera.lookAt(camTarget); },
  zoomAnchor: () => _zoomPend.p?.toArray() ?? null,
  targetDepth: () => ({ depth: camTarget.clone().sub(camera.position).dot(camera.getWorldDirection(new THREE.Vector3())), min: minTargetDepth() }),
  // Canvas-relative CSS rectangle [x, y, w, h] of an entry's world box.
  screenRect(key) {
    const b = PS.boxes[PS.entries.indexOf(PS.byKey.get(key))];
    camera.updateMatrixWorld();
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (let i = 0; i < 8; i++) {
      const p = new THREE.Vector3(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z).project(camera);
      const x = (p.x + 1) / 2 * canvas.clientWidth, y = (1 - p.y) / 2 * canvas.clientHeight;
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
    }
    return [x0, y0, x1 - x0, y1 - y0];
  },
  // CSS position (page coordinates) of a world point, or of the centre of an entry's box.
  screenOf(keyOrPoint) {
    const e = typeof keyOrPoint === 'string' ? PS.byKey.get(keyOrPoint) : null;
    const p = e ? PS.boxes[PS.entries.indexOf(e)].getCenter(new THREE.Vector3()) : new THREE.Vector3(...keyOrPoint);
    camera.updateMatrixWorld();
    p.project(camera);
    const r = canvas.getBoundingClientRect();
    return [r.left + (p.x + 1) / 2 * r.width, r.top + (1 - p.y) / 2 * r.height];
  },
  grid: () => { gridHelper.geometry.computeBoundingBox(); const b = gridHelper.geometry.boundingBox; return { z: gridHelper.position.z, size: b.max.x - b.min.x }; },
};
