// IFC viewing in the page: an .ifc browser file is read by the IFC worker and shown without
// conversion, as a compact scene batched by class and transparency (instanced or merged), with a
// storey and class tree, object properties, hide/isolate/show and navigation thinning.
import * as THREE from 'three';
import { planBatches, planChunks, planChunkMeshes, chunkMaterial } from './ifc/ifc-plan.js';
import { splitVertices, mergeCopies } from './ifc/ifc-merge.js';
import { storeyTree } from './ifc/ifc-tree.js';
import { rebuildIndex, hitObjectId } from './ifc/ifc-visibility.js';
import { keepPart, partSphere, thinningApplies, THIN_EVERY_MS } from './ifc/ifc-thin.js';
import { renderTree, propertiesView } from './ifc/ifc-dom.js';

const WORKER_URL = new URL('./reader-ifc-worker.js', import.meta.url);
const HIGHLIGHT_COLOUR = 0xffc400;
const CLICK_SLOP_PX = 5;
// The build gives the page back a frame whenever it has run this long (a zero-delay timer).
const SLICE_MS = 12;
const ZERO = new THREE.Matrix4().makeScale(0, 0, 0);

export function installIfc(bridge) {
  const stats = { loading: false, error: null, ms: 0, workerAndTransferMs: 0, transferMs: 0, buildMs: 0, maxBuildSliceMs: 0,
    mountAndTreeMs: 0, objects: 0, batches: 0, triangles: 0, closed: false, propertyReads: 0, propertyClosed: false,
    navHidden: 0, navKept: 0 };
  let gen = 0, file = null, root = null, mounted = false;
  let objects = new Map(), parts = new Map(), merged = [], instanced = [];
  let selected = null, highlight = [], loadWorker = null, propWorker = null, lastProperties;
  let tree = null, infoSaved = null, infoView = null;
  // Settles the promise of an open that a newer open or a reset cut short.
  let settleOpen = null;
  const thin = { on: false, last: -Infinity };

  const overlay = document.getElementById('overlay');
  const bar = document.createElement('progress');
  bar.max = 100;
  bar.hidden = true;
  bar.style.width = '260px';
  overlay?.appendChild(bar);
  const setBar = (v) => { bar.hidden = false; bar.value = v; };
  const status = (state, msg) => window.readerStatus?.(state, msg);

  const endWorker = (w) => { try { w?.terminate(); } catch { /* already ended */ } };

  function removeHighlight() {
    for (const h of highlight) { root?.remove(h); h.geometry.dispose(); }
    highlight[0]?.material.dispose();
    highlight = [];
  }

  function reset() {
    thinOff();
    gen++;
    endWorker(loadWorker); loadWorker = null;
    endWorker(propWorker); propWorker = null;
    settleOpen?.();
    settleOpen = null;
    removeHighlight();
    if (tree?.root.isConnected) tree.root.remove();
    if (infoView?.isConnected && infoSaved) document.getElementById('info-panel')?.replaceChildren(...infoSaved);
    tree = null; infoView = null; infoSaved = null;
    file = null; root = null; mounted = false;
    objects = new Map(); parts = new Map(); merged = []; instanced = [];
    selected = null;
    lastProperties = undefined;
    stats.loading = false;
  }

  function fail(g, message) {
    if (g !== gen) return;
    stats.loading = false;
    stats.error = message;
    endWorker(loadWorker); loadWorker = null;
    bar.hidden = true;
    status('error', 'IFC: ' + message);
    window.dispatchEvent(new CustomEvent('reader-load-error', { detail: message }));
  }

  function open(f) {
    reset();
    const g = gen;
    file = f;
    stats.loading = true;
    stats.error = null;
    stats.propertyReads = 0;
    stats.maxBuildSliceMs = 0;
    stats.closed = false;
    stats.propertyClosed = false;
    setBar(2);
    status('loading', 'Opening IFC\u2026');
    const t0 = performance.now();
    return new Promise((settle) => {
      const resolve = () => { if (settleOpen === settle) settleOpen = null; settle(); };
      settleOpen = settle;
      const w = new Worker(WORKER_URL, { type: 'module' });
      loadWorker = w;
      w.onmessage = (ev) => {
        const m = ev.data ?? {};
        if (g !== gen) { endWorker(w); resolve(); return; }
        if (m.action === 'progress') setBar(m.percent);
        else if (m.action === 'error') { fail(g, String(m.error)); resolve(); }
        else if (m.action === 'geometry') {
          endWorker(w);
          loadWorker = null;
          stats.workerAndTransferMs = performance.now() - t0;
          stats.transferMs = Math.max(0, Date.now() - m.sentAt);
          stats.closed = !!m.closed;
          build(m, g, t0).catch((e) => fail(g, e?.message ?? String(e))).finally(resolve);
        }
      };
      w.onerror = (ev) => { ev.preventDefault?.(); fail(g, ev.message || 'IFC worker failed'); resolve(); };
      w.postMessage({ file: f });
    });
  }

  async function build(msg, g, t0) {
    const tb = performance.now();
    let sliceStart = tb;
    const pause = async () => {
      const now = performance.now();
      if (now - sliceStart < SLICE_MS) return;
      stats.maxBuildSliceMs = Math.max(stats.maxBuildSliceMs, now - sliceStart);
      await new Promise((r) => setTimeout(r, 0));
      sliceStart = performance.now();
    };
    for (const o of msg.objects) objects.set(o.id, { ...o, hidden: false });

    const geoms = new Map();
    for (const src of msg.geometry) {
      const { positions, normals } = splitVertices(src.vertices);
      const bg = new THREE.BufferGeometry();
      bg.setAttribute('position', new THREE.BufferAttribute(positions, 3));
      bg.setAttribute('normal', new THREE.BufferAttribute(normals, 3));
      bg.setIndex(new THREE.BufferAttribute(src.index, 1));
      geoms.set(src.id, { bg, positions, normals, index: src.index });
      await pause();
      if (g !== gen) return;
    }

    const placements = msg.placements;
    const chunks = planChunks(planBatches(placements));
    const group = new THREE.Group();
    group.name = file.name;
    const used = new Set();
    const m4 = new THREE.Matrix4();
    const addPart = (id, p) => { if (!parts.has(id)) parts.set(id, []); parts.get(id).push(p); };
    for (let ci = 0; ci < chunks.length; ci++) {
      const chunk = chunks[ci];
      const ms = chunkMaterial(chunk, objects.size);
      const opts = { color: ms.colour, side: THREE.DoubleSide, transparent: ms.transparent, opacity: ms.opacity };
      const material = ms.unlit ? new THREE.MeshBasicMaterial(opts) : new THREE.MeshLambertMaterial(opts);
      material.forceSinglePass = true;
      if (ms.transparent) material.depthWrite = false;
      const label = chunk.class + (chunk.transparent ? ' (transparent)' : '');
      const { instanced: inst, copies } = planChunkMeshes(chunk, placements);
      for (const { geometry, placements: list } of inst) {
        const mesh = new THREE.InstancedMesh(geoms.get(geometry).bg, material, list.length);
        mesh.name = label;
        const ids = [], matrices = [];
        list.forEach((pi, k) => {
          const p = placements[pi];
          mesh.setMatrixAt(k, m4.fromArray(p.matrix));
          ids.push(p.id);
          matrices.push(p.matrix);
          addPart(p.id, { mesh, instance: k, matrix: p.matrix });
        });
        mesh.userData.ifcIds = ids;
        mesh.userData.ifcMatrices = matrices;
        mesh.userData.ifcClass = chunk.class;
        mesh.computeBoundingSphere();
        used.add(geometry);
        instanced.push(mesh);
        group.add(mesh);
      }
      if (copies.length) {
        const m = mergeCopies(copies.map((pi) => ({ geometry: geoms.get(placements[pi].geometry), matrix: placements[pi].matrix, id: placements[pi].id })),
          { normals: !ms.unlit, weld: ms.unlit });
        const bg = new THREE.BufferGeometry();
        bg.setAttribute('position', new THREE.BufferAttribute(m.positions, 3));
        if (m.normals) bg.setAttribute('normal', new THREE.BufferAttribute(m.normals, 3));
        bg.setIndex(new THREE.BufferAttribute(m.index, 1));
        const mesh = new THREE.Mesh(bg, material);
        mesh.name = label;
        mesh.userData.ifcRanges = m.ranges;
        mesh.userData.ifcClass = chunk.class;
        mesh.userData.originalIndex = m.index.slice();
        for (const r of m.ranges) addPart(r.id, { mesh, start: r.start, count: r.count, id: r.id });
        merged.push(mesh);
        group.add(mesh);
      }
      setBar(85 + 10 * (ci + 1) / chunks.length);
      await pause();
      if (g !== gen) { disposeGroup(group, geoms); return; }
    }
    for (const [id, x] of geoms) if (!used.has(id)) x.bg.dispose();
    let tris = 0;
    for (const o of group.children) tris += o.geometry.index.count / 3 * (o.isInstancedMesh ? o.count : 1);
    stats.buildMs = performance.now() - tb;
    stats.maxBuildSliceMs = Math.max(stats.maxBuildSliceMs, performance.now() - sliceStart);

    const tm = performance.now();
    await bridge.prepare(group);
    if (g !== gen) { disposeGroup(group, geoms); return; }
    group.scale.setScalar(1000);
    // Shown from here on, so that the listeners of "reader-loaded" see the IFC model.
    root = group;
    mounted = true;
    Object.assign(stats, { objects: objects.size, batches: group.children.length, triangles: tris });
    bridge.mount(group, file.name);
    showTree();
    setBar(100);
    bar.hidden = true;
    status('hidden');
    Object.assign(stats, { loading: false, mountAndTreeMs: performance.now() - tm, ms: performance.now() - t0 });
    bridge.invalidate();
  }

  function disposeGroup(group, geoms) {
    group.traverse((o) => { o.geometry?.dispose(); o.material?.dispose(); });
    for (const x of geoms.values()) x.bg.dispose();
  }

  // ---- tree and properties ----
  function showTree() {
    const list = document.getElementById('tree-list');
    document.getElementById('tree-nohier')?.setAttribute('hidden', '');
    const sec = document.getElementById('tree-tree-sec');
    if (sec) { sec.hidden = false; sec.style.display = ''; }
    document.getElementById('tree-stacks')?.replaceChildren();
    if (!list) return;
    tree = renderTree(list, storeyTree([...objects.values()]), {
      nameOf: (id) => objects.get(id)?.name ?? '#' + id,
      onSelect: (id) => select(id),
      onStorey(ids, visible) {
        thinOff();
        for (const id of ids) { const o = objects.get(id); if (o) o.hidden = !visible; }
        updateVisibility();
      },
    });
  }

  function showProperties(record, reply, error) {
    const panel = document.getElementById('info-panel');
    if (!panel) return;
    if (!infoView?.isConnected) infoSaved = [...panel.childNodes];
    const head = infoSaved.filter((n) => n.nodeType === 1 && n.classList.contains('rpb-hd'));
    infoView = propertiesView(record, reply, error);
    panel.replaceChildren(...head, infoView);
  }

  function select(id) {
    const o = objects.get(id);
    if (!o || !root) return;
    selected = id;
    lastProperties = undefined;
    removeHighlight();
    const mat = new THREE.MeshBasicMaterial({ color: HIGHLIGHT_COLOUR, transparent: true, opacity: 0.65, depthTest: false });
    for (const p of parts.get(id) ?? []) {
      const h = new THREE.Mesh(p.mesh.isInstancedMesh ? p.mesh.geometry.clone().applyMatrix4(new THREE.Matrix4().fromArray(p.matrix))
        : rangeGeometry(p.mesh.geometry, p.mesh.userData.originalIndex, p.start, p.count), mat);
      h.userData.ifcHighlight = true;
      h.renderOrder = 999;
      h.raycast = () => {};
      highlight.push(h);
      root.add(h);
    }
    if (!highlight.length) mat.dispose();
    tree?.mark(id);
    const sel = document.getElementById('tree-sel');
    if (sel) sel.textContent = o.class + ': ' + o.name;
    showProperties(o, null);
    bridge.invalidate();
    readProperties(id);
  }

  // A compact copy of the vertices and triangles one index range of a merged mesh uses.
  function rangeGeometry(geometry, index, start, count) {
    const pos = geometry.getAttribute('position').array;
    const map = new Map();
    const out = [], idx = new Uint32Array(count);
    for (let k = 0; k < count; k++) {
      const v = index[start + k];
      let w = map.get(v);
      if (w === undefined) { w = map.size; map.set(v, w); out.push(pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]); }
      idx[k] = w;
    }
    const bg = new THREE.BufferGeometry();
    bg.setAttribute('position', new THREE.BufferAttribute(Float32Array.from(out), 3));
    bg.setIndex(new THREE.BufferAttribute(idx, 1));
    return bg;
  }

  function readProperties(id) {
    endWorker(propWorker);
    const g = gen;
    const w = new Worker(WORKER_URL, { type: 'module' });
    propWorker = w;
    stats.propertyReads++;
    const done = () => { endWorker(w); if (propWorker === w) propWorker = null; };
    w.onmessage = (ev) => {
      const m = ev.data ?? {};
      if (m.action === 'progress') return;
      done();
      if (g !== gen || selected !== id) return;
      const o = objects.get(id);
      if (m.action === 'properties') {
        stats.propertyClosed = !!m.closed;
        lastProperties = { ...o, ...m };
        showProperties(o, m);
      } else showProperties(o, { type: '', groups: [] }, String(m.error));
    };
    w.onerror = (ev) => {
      ev.preventDefault?.();
      done();
      if (g !== gen || selected !== id) return;
      showProperties(objects.get(id), { type: '', groups: [] }, ev.message || 'IFC worker failed');
    };
    w.postMessage({ action: 'properties', file, id });
  }

  // ---- visibility ----
  function updateVisibility() {
    removeHighlight();
    const m4 = new THREE.Matrix4();
    for (const mesh of instanced) {
      mesh.userData.ifcIds.forEach((id, k) => {
        mesh.setMatrixAt(k, objects.get(id)?.hidden ? ZERO : m4.fromArray(mesh.userData.ifcMatrices[k]));
      });
      mesh.instanceMatrix.needsUpdate = true;
    }
    for (const mesh of merged) {
      const ud = mesh.userData;
      const attr = mesh.geometry.index;
      const n = rebuildIndex(ud.originalIndex, ud.ifcRanges, (id) => !!objects.get(id)?.hidden, attr.array);
      attr.needsUpdate = true;
      mesh.geometry.setDrawRange(0, n);
    }
    tree?.sync((id) => !objects.get(id)?.hidden);
    bridge.invalidate();
  }

  function action(kind) {
    if (!active()) return false;
    thinOff();
    if (kind === 'show') for (const o of objects.values()) o.hidden = false;
    else if (selected !== null && kind === 'isolate') for (const o of objects.values()) o.hidden = o.id !== selected;
    else if (selected !== null && kind === 'hide') objects.get(selected).hidden = true;
    updateVisibility();
    return true;
  }

  // ---- navigation thinning ----
  function thinOff() {
    if (!thin.on) return;
    for (const mesh of merged) {
      const saved = mesh.userData.ifcThinSaved;
      if (!saved) continue;
      mesh.geometry.setIndex(saved.index);
      mesh.geometry.setDrawRange(saved.start, saved.count);
      delete mesh.userData.ifcThinSaved;
    }
    thin.on = false;
    stats.navHidden = 0;
  }

  const _frustum = new THREE.Frustum(), _pv = new THREE.Matrix4(), _sphere = new THREE.Sphere();
  const _dir = new THREE.Vector3(), _ndc = new THREE.Vector3(), _rel = new THREE.Vector3();
  function navigation(on, camera, height) {
    if (!active()) return;
    if (!on) { thinOff(); return; }
    if (!thinningApplies(objects.size, stats.triangles)) return;
    const now = performance.now();
    if (thin.on && now - thin.last < THIN_EVERY_MS) return;
    thin.on = true;
    thin.last = now;
    camera.updateMatrixWorld();
    _frustum.setFromProjectionMatrix(_pv.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse));
    camera.getWorldDirection(_dir);
    const view = { perspective: !camera.isOrthographicCamera, fov: camera.fov, zoom: camera.zoom, top: camera.top, bottom: camera.bottom,
      near: camera.near, height };
    const cells = new Set();
    let hidden = 0, kept = 0;
    for (const mesh of merged) {
      const ud = mesh.userData, geo = mesh.geometry;
      if (!ud.ifcThinSaved) ud.ifcThinSaved = { index: geo.index, start: geo.drawRange.start, count: geo.drawRange.count };
      if (!ud.ifcNavIndex) {
        ud.ifcNavIndex = new THREE.BufferAttribute(new Uint32Array(ud.originalIndex.length), 1);
        ud.ifcNavIndex.setUsage(THREE.DynamicDrawUsage);
      }
      const pos = geo.getAttribute('position').array;
      const scale = mesh.matrixWorld.getMaxScaleOnAxis();
      const out = ud.ifcNavIndex.array;
      let n = 0;
      for (const r of ud.ifcRanges) {
        if (objects.get(r.id)?.hidden) continue;
        r.sphere ??= partSphere(pos, ud.originalIndex, r.start, r.count);
        _sphere.center.set(r.sphere.x, r.sphere.y, r.sphere.z).applyMatrix4(mesh.matrixWorld);
        _sphere.radius = r.sphere.r * scale;
        _ndc.copy(_sphere.center).project(camera);
        const keep = keepPart({ inFrustum: _frustum.intersectsSphere(_sphere), depth: _rel.copy(_sphere.center).sub(camera.position).dot(_dir),
          r: _sphere.radius, ndcX: _ndc.x, ndcY: _ndc.y, cls: ud.ifcClass }, view, cells);
        if (keep) { out.set(ud.originalIndex.subarray(r.start, r.start + r.count), n); n += r.count; kept++; } else hidden++;
      }
      ud.ifcNavIndex.needsUpdate = true;
      geo.setIndex(ud.ifcNavIndex);
      geo.setDrawRange(0, n);
    }
    stats.navHidden = hidden;
    stats.navKept = kept;
  }

  // ---- picking ----
  function identify(hit) {
    if (!hit) return null;
    return hitObjectId(hit, hit.object.userData);
  }
  const hitAt = (x, y) => identify(bridge.pick({ clientX: x, clientY: y })) ?? undefined;

  const canvas = document.getElementById('cv');
  let press = null;
  canvas?.addEventListener('mousedown', (ev) => { press = { x: ev.clientX, y: ev.clientY }; });
  canvas?.addEventListener('click', (ev) => {
    const p = press;
    press = null;
    if (!active() || !p || Math.hypot(ev.clientX - p.x, ev.clientY - p.y) > CLICK_SLOP_PX) return;
    if (window.reader?.measure?.state?.()?.mode) return;
    const id = identify(bridge.pick(ev));
    if (id === null || id === undefined) return;
    select(id);
    window.selectPanel?.('info');
  });

  window.addEventListener('reader-loaded', (ev) => {
    if (!/\.ifc$/i.test(String(ev.detail?.name ?? ''))) reset();
  });

  function active() { return mounted && !!root; }

  const api = {
    stats,
    objects: () => [...objects.values()],
    select,
    action,
    active,
    hitAt,
    navigation,
    get lastProperties() { return lastProperties; },
  };
  if (window.reader) window.reader.ifc = api;
  return { open, reset };
}
