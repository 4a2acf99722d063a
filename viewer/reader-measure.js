// Measurement tool: distances with their X, Y and Z legs, angles and face areas between snapped
// points (corners, edge midpoints, arc centres, edges, faces), labels over the view, a list in the
// Measurements panel and a CSV export. The core calls installMeasure once at start-up.
import { createPicker, wholeAdjacency, worldMatrixOf, hasBVH, bvhStats, pickStats } from './tools/measure/pick.js';
import { coplanarRegion, facesArea } from './tools/measure/topology.js';
import { constrainPoint } from './tools/measure/axis.js';
import { measurementsCsv } from './tools/measure/csv.js';
import { createLabels } from './tools/measure/labels.js';
import { buildControls, renderList, snapCursor } from './tools/measure/panel.js';
import { lengthText, areaText, angleText } from './tools/format.js';

const INSTRUCTION = { Distance: 'pick two points', Angle: 'pick start, vertex, end', Area: 'click a planar face' };
const TOOLBAR = { Distance: 'btn-dim', Area: 'btn-area', Angle: 'btn-angle' };
const CURSOR_TEXT = { vertex: '\u25a1 Vertex', midpoint: '\u25b3 Midpoint', edge: '\u00d7 On edge', face: '\u25c7 On face', center: '\u2299 Arc center' };
const LEGS = [['X', 'x', '#ff7777'], ['Y', 'y', '#77ee99'], ['Z', 'z', '#88bbff']];
// A press that moved further than this before its click was a drag (an orbit), not a pick.
const DRAG_PX = 3;
const CSV_NAME = 'quenwick-measurements.csv';

export function installMeasure(api) {
  const { THREE, canvas, wrap, scene } = api;
  const st = { mode: '', points: [], axis: '', locked: '', unit: 'mm', last: null, modelMeshes: [], records: [] };
  const picker = createPicker({ camera: api.camera, canvas, meshes: () => st.modelMeshes });
  const cursor = snapCursor(wrap);

  const ui = buildControls(document.getElementById('dims-panel'), {
    start: (m) => start(m),
    axis: (v) => { st.axis = v; st.locked = ''; },
    unit: (v) => { st.unit = v === 'm' ? 'm' : 'mm'; labels.layout(true); list(); },
    csv: () => exportCsv(),
    clear: () => clearAll(),
  });
  const help = (text) => { ui.help.textContent = text; };

  const viewKey = () => {
    const cam = api.camera();
    return cam.matrixWorld.elements.join(',') + ';' + cam.projectionMatrix.elements.join(',') + ';' + st.unit;
  };
  const snapBox = () => {
    if (!cursor.el.classList.contains('show')) return null;
    const c = canvas.getBoundingClientRect(), b = cursor.label.getBoundingClientRect();
    return { x: b.left - c.left, y: b.top - c.top, w: b.width, h: b.height };
  };
  const labels = createLabels({ wrap, canvas, screen: (p) => picker.screen(p), viewKey, snapBox });

  const len = (mm) => lengthText(mm, st.unit);
  const valueText = (r) => (r.type === 'Distance' ? len(r.raw) : r.type === 'Angle' ? angleText(r.raw) : areaText(r.raw, st.unit));

  // The tool's mesh list follows the core's: a different list (load, close, replace) clears.
  function refresh() {
    const now = api.meshes();
    const same = now.length === st.modelMeshes.length && now.every((m, i) => m === st.modelMeshes[i]);
    if (same) return;
    clearAll();
    st.modelMeshes = now;
  }

  function pickAt(x, y) {
    refresh();
    const r = picker.pick(x, y);
    st.last = r;
    return r;
  }

  function constrain(result, shift) {
    if (st.mode !== 'Distance' || st.points.length !== 1) return { point: result.point.clone(), axis: '' };
    const r = constrainPoint({ first: st.points[0].toArray(), point: result.point.toArray(), shift, lock: st.locked, box: st.axis });
    st.locked = r.lock;
    return { point: new THREE.Vector3(...r.point), axis: r.axis };
  }

  function line(a, b, colour, rec) {
    const l = new THREE.Line(new THREE.BufferGeometry().setFromPoints([a, b]),
      new THREE.LineBasicMaterial({ color: colour, depthTest: false, transparent: true }));
    l.renderOrder = 100;
    scene.add(l);
    rec.objects.push(l);
  }

  function add(type, raw, points, hit) {
    const rec = { type, raw, name: '', points: points.map((p) => p.clone()), objects: [], labels: [], hit };
    st.records.push(rec);
    rec.name = type + ' ' + st.records.length;
    const label = (p, kind, colour, text) => rec.labels.push(labels.add({ p: p.clone(), kind, colour, text }));
    if (type === 'Distance') {
      const [a, b] = rec.points;
      line(a, b, '#fff', rec);
      label(a.clone().add(b).multiplyScalar(0.5), 'main', '#fff', () => len(rec.raw));
      let from = a.clone();
      for (const [axis, key, colour] of LEGS) {
        const to = from.clone();
        to[key] = b[key];
        line(from, to, colour, rec);
        label(from.clone().add(to).multiplyScalar(0.5), axis, colour, () => axis + ' ' + len(Math.abs(b[key] - a[key])));
        from = to;
      }
    } else if (type === 'Angle') {
      const [p, v, q] = rec.points;
      line(v, p, '#ffdd77', rec);
      line(v, q, '#ffdd77', rec);
      label(v, 'main', '#ffdd77', () => angleText(rec.raw));
    } else {
      label(rec.points[0], 'main', '#d8aaff', () => areaText(rec.raw, st.unit));
    }
    labels.layout(true);
    list();
    api.invalidate();
    return rec;
  }

  function dropRecord(rec) {
    for (const o of rec.objects) { scene.remove(o); o.geometry.dispose(); o.material.dispose(); }
    labels.remove(rec.labels);
    st.records = st.records.filter((r) => r !== rec);
  }

  // Redraws only when something was there: the refresh timer adopts every new model this way.
  function clearAll() {
    const had = st.records.length > 0;
    for (const r of st.records.slice()) dropRecord(r);
    st.points = [];
    if (!had) return;
    list();
    api.invalidate();
  }

  function list() {
    renderList(document.getElementById('dims-list'), st.records, valueText, {
      rename: (r, name) => { r.name = name.trim() ? name : r.type; list(); },
      remove: (r) => { dropRecord(r); list(); api.invalidate(); },
    });
  }

  function marks() {
    for (const b of ui.modes) b.classList.toggle('active', b.dataset.measure === st.mode);
    for (const [mode, id] of Object.entries(TOOLBAR)) document.getElementById(id)?.classList.toggle('on', st.mode === mode);
  }

  const hideCursor = () => cursor.el.classList.remove('show');

  function start(next) {
    api.legacyCancel();
    api.clearSelection();
    st.mode = st.mode === next ? '' : next;
    st.points = [];
    st.locked = '';
    canvas.style.cursor = st.mode ? 'crosshair' : 'grab';
    marks();
    window.selectPanel?.('dims');
    help(st.mode ? st.mode + ': ' + INSTRUCTION[st.mode] + ' \u00b7 Shift locks axis \u00b7 Esc cancels' : 'Measurement cancelled');
    hideCursor();
  }

  function cancel() {
    st.mode = '';
    st.points = [];
    st.locked = '';
    hideCursor();
    help('Measurement cancelled');
    canvas.style.cursor = 'grab';
    marks();
  }

  function onClick(ev) {
    const r = pickAt(ev.clientX, ev.clientY);
    if (!r) return;
    if (st.mode === 'Area') {
      const adj = wholeAdjacency(r.hit.object.geometry);
      const faces = coplanarRegion(adj, r.hit.triangle);
      if (!faces) return;
      const m = worldMatrixOf(r.hit.object, r.hit.instance);
      const area = facesArea(adj, faces, (p) => new THREE.Vector3(...p).applyMatrix4(m).toArray());
      add('Area', area, [constrain(r, ev.shiftKey).point], r.hit);
      return;
    }
    const c = constrain(r, ev.shiftKey);
    st.points.push(c.point);
    help(st.mode + ': ' + st.points.length + ' point(s) picked' + (c.axis ? ' \u00b7 ' + c.axis + ' locked' : ''));
    const [p, v, q] = st.points;
    if (st.mode === 'Distance' && st.points.length === 2) {
      add('Distance', p.distanceTo(v), [p, v], r.hit);
      st.points = [];
      st.locked = '';
    } else if (st.mode === 'Angle' && st.points.length === 3) {
      const a = p.clone().sub(v), b = q.clone().sub(v);
      if (a.length() > 0 && b.length() > 0) add('Angle', THREE.MathUtils.radToDeg(a.angleTo(b)), [p, v, q], r.hit);
      st.points = [];
    }
  }

  function exportCsv() {
    const text = measurementsCsv(st.records.map((r) => ({ type: r.type, raw: r.raw, name: r.name, points: r.points.map((p) => p.toArray()) })), st.unit);
    const url = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = CSV_NAME;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // Presses and moves are watched in the capture phase, so navigation cannot hide a drag.
  let press = null, dragged = false;
  canvas.addEventListener('pointerdown', (ev) => { press = [ev.clientX, ev.clientY]; dragged = false; }, true);
  window.addEventListener('pointermove', (ev) => {
    if (press && Math.hypot(ev.clientX - press[0], ev.clientY - press[1]) > DRAG_PX) dragged = true;
  }, true);
  canvas.addEventListener('click', (ev) => {
    if (!st.mode) return;
    ev.stopImmediatePropagation();
    api.invalidate();
    const drag = dragged || (press && Math.hypot(ev.clientX - press[0], ev.clientY - press[1]) > DRAG_PX);
    press = null;
    dragged = false;
    if (!drag) onClick(ev);
  }, true);
  canvas.addEventListener('pointermove', (ev) => {
    if (!st.mode) return;
    if (ev.buttons) { hideCursor(); return; }
    const r = pickAt(ev.clientX, ev.clientY);
    if (!r) { hideCursor(); return; }
    const c = constrain(r, ev.shiftKey);
    const s = picker.screen(c.point);
    // The 12 px ring is centred on the point.
    cursor.el.style.left = s.x - 6 + 'px';
    cursor.el.style.top = s.y - 6 + 'px';
    cursor.el.dataset.type = r.type;
    cursor.ring.dataset.type = r.type;
    cursor.label.textContent = CURSOR_TEXT[r.type] + (c.axis ? ' \u00b7 ' + c.axis + ' locked' : '');
    cursor.el.classList.add('show');
  }, true);
  document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape' && st.mode) cancel(); }, true);

  window.toggleDim = () => start('Distance');
  window.toggleAreaTool = () => start('Area');
  window.toggleAngleTool = () => start('Angle');
  window.clearAllDims = () => clearAll();

  let frameNo = 0;
  const loop = () => { requestAnimationFrame(loop); if (++frameNo % 2 === 0) labels.layout(false); };
  requestAnimationFrame(loop);
  setInterval(refresh, 500);

  if (window.reader) {
    window.reader.measure = {
      pick: (x, y) => pickAt(x, y),
      screen: (p, rect) => picker.screen(p, rect),
      records: () => st.records.slice(),
      start: (m) => start(m),
      cancel: () => cancel(),
      refresh: () => refresh(),
      state: () => ({
        mode: st.mode, pending: st.points.length, axis: st.axis || st.locked, unit: st.unit,
        last: st.last ? { type: st.last.type, point: st.last.point.toArray() } : null,
        bvh: st.modelMeshes.every((m) => hasBVH(m.geometry)),
      }),
      layout: () => labels.layout(true),
    };
  }
  // Test and benchmark hook: the 3D library and the BVH build counters.
  window.__measureTest = { THREE, bvhStats, pickStats, hasBVH };
}
