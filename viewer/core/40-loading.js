// Model loading: the desktop road (a path, through the asset protocol) and the browser road
// (file objects), both ending in the same set-up; closing and disposal.
const SKP_HINT = 'Use Convert\u2026 to turn a .skp into a .glb first';
const IDLE_MSG = 'Drop a .glb, .skp or .ifc file, or click Open.';
const EDGE_AUTO_LIMIT = 150000;

const fileInput = document.createElement('input');
fileInput.type = 'file';
fileInput.multiple = true;
fileInput.accept = '.glb,.gltf,.json,.ifc';
fileInput.style.display = 'none';
document.body.appendChild(fileInput);

// Index file beside the model: a crushed copy shares the index of the file it was made from.
function indexPathFor(p) {
  return String(p).replace(/\.(glb|gltf)$/i, '').replace(/\.crushed$/i, '') + '.index.json';
}

function disposeModel(model) {
  if (!model) return;
  model.traverse((o) => {
    o.geometry?.dispose?.();
    for (const m of Array.isArray(o.material) ? o.material : o.material ? [o.material] : []) m.dispose?.();
  });
  _edgeCache.clear();
  _bboxCache.clear();
  scene.remove(model);
}

function setTitle(text) {
  const el = document.getElementById('file-title');
  if (el) el.textContent = text;
}

function countModel(model) {
  let tris = 0, edges = 0;
  model.traverse((o) => {
    const g = o.geometry;
    if (!g) return;
    if (o.isMesh) tris += g.index ? g.index.count / 3 : (g.attributes.position?.count ?? 0) / 3;
    else if (o.isLineSegments) edges += (g.attributes.position?.count ?? 0) / 2;
  });
  return [tris, edges];
}

function drawnTriangles(model) {
  let tris = 0;
  model.traverse((o) => {
    if (!o.isMesh || !o.geometry) return;
    const g = o.geometry;
    tris += (g.index ? g.index.count / 3 : (g.attributes.position?.count ?? 0) / 3) * (o.isInstancedMesh ? o.count : 1);
  });
  return tris;
}

// Swaps the parsed scene in; the old model stays until the new one has parsed.
function mountParsed(gltf, source) {
  if (currentModel) { window.clearSelection(); disposeModel(currentModel); }
  currentModel = gltf.scene;
  currentModelSource = source;
  ucsResetState();
  currentModel.rotation.x = Math.PI / 2;
  scene.add(currentModel);
  currentModel.updateMatrixWorld(true);
}

// Steps shared by both roads once the scene is in and the index is read.
async function finishLoad(name) {
  bounds.setFromObject(currentModel);
  computeCoreBox();
  placeCameraForModel();
  [totalTriangles, totalEdges] = countModel(currentModel);
  extractMaterials(currentModel);
  updateStats(currentModel);
  const loaded = currentModel;
  setTimeout(() => { if (currentModel === loaded) texDiagnose(loaded); }, 3000);
  // Counted per drawn instance: feature edges cost one line object per instance, so a heavily
  // instanced model must not pass the limit on its unique triangles alone.
  edgesEnabled = drawnTriangles(currentModel) < EDGE_AUTO_LIMIT;
  document.getElementById('btn-edges')?.classList.toggle('on', edgesEnabled);
  clearEdges();
  // A file that carries its own edge lines keeps them as the model's edges; building feature
  // edges as well would draw lines that the toggle (which then acts on the file's lines) could
  // never take away.
  if (edgesEnabled && !fileEdgeLines().length) buildEdges();
  attachPickShaders();
  psBuild();
  // A new model is cut as the section bar shows.
  applyClip();
  // The model tree, groups and BIM data come with their own modules; they hook in here. The
  // file reads run one after another in this order without being awaited.
  window.groupLoad?.()?.catch?.((e) => console.warn('[bim] groupLoad', e?.message ?? e));
  try { window.treeBuild?.(); window.treePanelLoad?.(); } catch (e) { console.warn('[tree] build', e?.message ?? e); }
  Promise.resolve(window.elLoad?.()).then(() => window.treeSelftest?.())
    .catch((e) => console.warn('[tree] selftest', e?.message ?? e));
  status('loading', 'Preparing render\u2026');
  await warmRender(currentModel);
  overlay.classList.add('hd');
  Promise.resolve(window.lvLoad?.()).then(() => window.lvRender?.()).catch(() => {});
  let title = name + ' \u2014 ' + fmtInt(totalTriangles) + ' tris';
  if (totalEdges) title += '  |  ' + fmtInt(totalEdges) + ' edges';
  setTitle(title);
  showToast('Model loaded \u2014 ' + fmtInt(totalTriangles) + ' triangles');
  invalidate();
  window.dispatchEvent(new CustomEvent('reader-loaded', { detail: { name, triangles: totalTriangles } }));
}

async function readBody(res, address) {
  const total = Number(res.headers.get('Content-Length'));
  if (total > 0 && res.body) {
    const bytes = new Uint8Array(total);
    let read = 0, overflow = false;
    const reader = res.body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (read + value.length > total) { overflow = true; reader.cancel().catch(() => {}); break; }
      bytes.set(value, read);
      read += value.length;
      status('loading', 'Reading file\u2026 ' + Math.round(read / total * 100) + '%');
    }
    if (!overflow && read === total) return bytes.buffer;
    // The declared length was wrong: take the whole body in one piece instead.
    const again = await fetch(address);
    if (!again.ok) throw new Error('fetch ' + again.status + ' ' + address);
    return again.arrayBuffer();
  }
  return res.arrayBuffer();
}

function crushPanel() {
  const panel = document.createElement('div');
  panel.className = 'crush-panel';
  const line = document.createElement('div');
  line.textContent = 'Crushing GLB\u2026';
  const log = document.createElement('pre');
  panel.append(line, log);
  document.body.appendChild(panel);
  return { panel, log };
}

async function loadFileFromPath(path) {
  if (/\.(ifc|skp)$/i.test(path) && window.reader?.openPath && window.reader.openPath !== loadFileFromPath) {
    return window.reader.openPath(path);
  }
  if (!IS_DESKTOP || !nativeInvoke) return;
  const prevPath = currentModelPath;
  const prevModel = currentModel;
  currentModelPath = path;
  overlay.classList.remove('hd');
  setTitle(fileNameOf(path));
  status('loading', 'Probing file\u2026');
  try {
    const probe = await nativeInvoke('probe_glb', { path });
    if (!probe || !probe.ok) throw new Error('Not a valid GLB file');
    if (probe.total_mb > 900) {
      showToast('Warning: very large file (' + Math.round(probe.total_mb) + ' MB) \u2014 may run out of memory. ' +
        'Re-convert with fewer options (uncheck Export SketchUp edges) or a lower batch threshold.');
    }
    let file = path, indexPath = null;
    if (probe.needs_crush) {
      const cached = await nativeInvoke('crushed_paths', { path }).catch(() => null);
      if (Array.isArray(cached) && cached.length === 2) {
        [file, indexPath] = cached;
        status('loading', 'Using cached crushed file\u2026');
      } else {
        const { panel, log } = crushPanel();
        let unlisten = null;
        try {
          if (nativeListen) {
            unlisten = await nativeListen('crush://progress', (ev) => {
              log.textContent += String(ev?.payload ?? '') + '\n';
              log.scrollTop = log.scrollHeight;
            });
          }
          const r = await nativeInvoke('crush_glb', { path });
          file = r.glb;
          indexPath = r.index;
          showToast('Crushed in ' + Number(r.seconds).toFixed(1) + 's');
        } catch (e) {
          console.warn('crush failed:', e?.message ?? e);
          showToast('Opening without optimization (optimizer unavailable) \u2014 large models may be slower.');
        } finally {
          if (typeof unlisten === 'function') unlisten();
          panel.remove();
        }
      }
    }
    if (!indexPath) indexPath = indexPathFor(path);
    status('loading', 'Loading model\u2026');
    const address = nativeConvertFileSrc(file);
    const res = await fetch(address);
    if (!res.ok) throw new Error('fetch ' + res.status + ' ' + address);
    const bytes = await readBody(res, address);
    const gltf = await new GLTFLoader().parseAsync(bytes, address.slice(0, address.lastIndexOf('/') + 1));
    mountParsed(gltf, address);
    sidecarData = null;
    status('loading', 'Indexing\u2026');
    try {
      const ir = await fetch(nativeConvertFileSrc(indexPath));
      if (ir.ok) sidecarData = JSON.parse(await ir.text());
    } catch { sidecarData = null; }
    await finishLoad(fileNameOf(path));
  } catch (e) {
    // The previous model is still shown: keep its path, so side files never go to the failed one.
    if (currentModel === prevModel) currentModelPath = prevPath;
    const msg = e?.message ?? String(e);
    status('error', 'Could not open model: ' + msg);
    window.dispatchEvent(new CustomEvent('reader-load-error', { detail: msg }));
    throw e;
  }
}

function readFileAs(file, kind) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(r.result);
    r.onerror = () => reject(r.error ?? new Error('Could not read the file.'));
    if (kind === 'text') r.readAsText(file); else r.readAsArrayBuffer(file);
  });
}

// Settles with its own outcome, {loaded: true, detail: {name, triangles}} or {loaded: false,
// detail: the message}, so a caller can tell its load from another one's events.
async function loadFiles(modelFile, indexFile) {
  if (/\.ifc$/i.test(modelFile.name)) return ifcReader?.open(modelFile);
  status('loading', 'Reading file\u2026');
  const prevPath = currentModelPath;
  currentModelPath = null;
  overlay.classList.remove('hd');
  let index = null;
  if (indexFile) {
    status('loading', 'Reading index\u2026');
    try { index = JSON.parse(await readFileAs(indexFile, 'text')); } catch { index = null; }
  }
  status('loading', 'Reading file\u2026');
  setTitle(modelFile.name);
  let bytes;
  try {
    bytes = await readFileAs(modelFile, 'bytes');
  } catch (e) {
    currentModelPath = prevPath;
    const msg = e?.message || 'Could not read the file.';
    status('error', msg);
    window.dispatchEvent(new CustomEvent('reader-load-error', { detail: msg }));
    return { loaded: false, detail: msg };
  }
  try {
    status('loading', 'Building geometry\u2026');
    const gltf = await new GLTFLoader().parseAsync(bytes, '');
    mountParsed(gltf, /\.glb$/i.test(modelFile.name) ? modelFile : null);
    sidecarData = index;
    status('loading', 'Indexing\u2026');
    await finishLoad(modelFile.name);
    console.log('bounds:', JSON.stringify({ min: bounds.min, max: bounds.max, maxDim: Math.max(...bounds.getSize(new THREE.Vector3()).toArray()) }));
    return { loaded: true, detail: { name: modelFile.name, triangles: totalTriangles } };
  } catch (e) {
    if (!currentModel || currentModelSource !== modelFile) currentModelPath = prevPath;
    const msg = e?.message ?? String(e);
    status('error', 'Could not open model: ' + msg);
    window.dispatchEvent(new CustomEvent('reader-load-error', { detail: msg }));
    return { loaded: false, detail: msg };
  }
}

function pickModelFiles(files) {
  const list = Array.from(files ?? []);
  const ifc = list.find((f) => /\.ifc$/i.test(f.name));
  const model = list.find((f) => /\.(glb|gltf)$/i.test(f.name));
  const index = list.find((f) => /\.json$/i.test(f.name));
  if (ifc) { ifcReader?.open(ifc); return; }
  if (model) loadFiles(model, index);
}

fileInput.addEventListener('change', () => { pickModelFiles(fileInput.files); fileInput.value = ''; });
canvas.addEventListener('dragover', (ev) => { ev.preventDefault(); overlay.classList.remove('hd'); });
overlay.addEventListener('dragover', (ev) => ev.preventDefault());
for (const el of [canvas, overlay]) {
  el.addEventListener('drop', (ev) => {
    ev.preventDefault();
    overlay.classList.add('hd');
    pickModelFiles(ev.dataTransfer?.files);
  });
}

overlay.addEventListener('click', async () => {
  if (window.reader) { window.reader.open(); return; }
  if (IS_DESKTOP && nativeInvoke) {
    const filePath = await nativeOpen({ multiple: false, filters: [{ name: '3D Models', extensions: ['glb', 'gltf', 'skp'] }] });
    if (typeof filePath !== 'string' || !filePath) return;
    if (filePath.toLowerCase().endsWith('.skp')) {
      showToast('Use Convert\u2026 to turn a .skp into a .glb first');
      return;
    }
    loadFileFromPath(filePath);
  } else {
    fileInput.click();
  }
});

if (IS_DESKTOP && nativeListen) {
  nativeListen('moxilyn://drag-drop', (event) => {
    const filePath = event?.payload?.paths?.[0];
    if (!filePath) return;
    if (filePath.toLowerCase().endsWith('.skp')) {
      showToast('Use Convert\u2026 to turn a .skp into a .glb first');
      return;
    }
    loadFileFromPath(filePath);
  });
}

window.closeModel = () => {
  if (!currentModel) { showToast('Nothing to close'); return; }
  clearEdges();
  window.clearAllDims?.();
  window.clearSelection?.();
  disposeModel(currentModel);
  currentModel = null;
  currentModelSource = null;
  sidecarData = null;
  totalTriangles = 0;
  totalEdges = 0;
  outlierCount = 0;
  modelDiag = 100;
  bounds.makeEmpty();
  coreBox.makeEmpty();
  window._modelMeshes = [];
  psReset();
  const ml = document.getElementById('materials-list');
  if (ml) ml.replaceChildren();
  const si = document.getElementById('sel-info');
  if (si) si.textContent = 'Click on model to select cluster';
  setTitle('Quenwick 3D');
  writeInfoBar([['Vertices: ', 0, 'vertex-count'], ['Triangles: ', 0, 'tri-count'], ['Scale: 1 unit = 1 mm']]);
  ucsResetState();
  status('idle', IDLE_MSG);
  showToast('Model closed');
  invalidate();
};
