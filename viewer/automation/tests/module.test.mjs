// node --test: the automation module's own checks and error texts, run as the shell serves it
// (its text joined behind the core's bindings, here plain stand-ins: fake-core.mjs).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadAutomation, fakeElevationDialog } from './fake-core.mjs';

// A core with a model of one placement whose box is known.
async function withModel(opts) {
  const a = await loadAutomation(opts);
  const { core } = a;
  const { THREE } = core;
  core.set('currentModel', { traverse() {}, traverseVisible() {} });
  const entry = { mesh: { name: 'm', userData: {} }, pid: 0, key: 'k0', alive: true, inst: -1, slot: -1, run: null };
  core.PS.entries.push(entry);
  core.PS.boxes.push(new THREE.Box3(new THREE.Vector3(0, 0, 0), new THREE.Vector3(1, 1, 1)));
  core.PS.byKey.set('k0', entry);
  core.set('sidecarData', { placements: [[0, 'Door', 'Walls']], definitions: [{ i: 0, name: 'DoorDef' }] });
  return a;
}

const syncError = (fn) => { try { fn(); } catch (e) { return [e.constructor.name, e.message]; } return null; };
const asyncError = async (p) => { try { await p; } catch (e) { return [e.constructor.name, e.message]; } return null; };

test('every operation that needs a model says so when none is open', async () => {
  const { qw3d } = await loadAutomation();
  for (const [name, call] of [
    ['bounds', () => qw3d.bounds()],
    ['section', () => qw3d.section({ axis: 'x' })],
    ['select', () => qw3d.select({ tag: 'a' })],
  ]) assert.deepEqual(syncError(call), ['Error', 'No model is open'], name);
  assert.deepEqual(syncError(() => qw3d.isolate()), ['Error', 'Select objects before isolating']);
  assert.deepEqual(await asyncError(qw3d.exportDXF({ path: '/o/a.dxf' })), ['Error', 'Open a model and set a section before exporting']);
  assert.deepEqual(qw3d.showAll(), { isolated: false });
});

test('bounds refuses other filters and names it cannot find, by kind', async () => {
  const { qw3d } = await withModel();
  const cases = [
    [['layer'], ['TypeError', 'filter must be model, tag, component, or selection']],
    [[{ filter: 7 }], ['TypeError', 'filter must be model, tag, component, or selection']],
    [['tag', 'Roof'], ['Error', 'No tag named "Roof"']],
    [[{ filter: 'component', value: 'Window' }], ['Error', 'No component named "Window"']],
    [['selection', 'x'], ['Error', 'No selection named "x"']],
  ];
  for (const [args, want] of cases) assert.deepEqual(syncError(() => qw3d.bounds(...args)), want, JSON.stringify(args));
  // A name given as a number is looked up as its text; an object without a filter is the model.
  assert.deepEqual(qw3d.bounds({ value: 'x' }).filter, 'model');
  assert.deepEqual(qw3d.bounds('component', 'Door').groups, [{ name: 'Door', objects: 1, min: [0, 0, 0], max: [1, 1, 1] }]);
});

test('section checks its options in order, each only when present, and numbers given as text fail', async () => {
  const { qw3d } = await withModel();
  const cases = [
    [{ axis: 'w' }, 'axis must be x, y, or z'],
    [{ axis: 'X' }, 'axis must be x, y, or z'],
    [{ at: '100' }, 'at must be a finite model coordinate'],
    [{ at: Infinity }, 'at must be a finite model coordinate'],
    [{ depth: -1 }, 'depth must be a non-negative number'],
    [{ depth: '5' }, 'depth must be a non-negative number'],
    [{ depth: NaN }, 'depth must be a non-negative number'],
    [{ flip: 1 }, 'flip must be a boolean'],
    [{ hlr: 'yes' }, 'hlr must be a boolean'],
    [{ colorBy: 'layer' }, 'colorBy must be none, tag, component, or material'],
    [{ colorBy: 'toString' }, 'colorBy must be none, tag, component, or material'],
    // The first failing check wins.
    [{ axis: 'q', at: 'x', colorBy: 'q' }, 'axis must be x, y, or z'],
    [{ at: 'x', depth: -1 }, 'at must be a finite model coordinate'],
    [{ hlr: 0, colorBy: 'q' }, 'hlr must be a boolean'],
  ];
  for (const [o, msg] of cases) assert.deepEqual(syncError(() => qw3d.section(o)), ['TypeError', msg], JSON.stringify(o));
});

test('section writes the bar, switches the section on once and reads the result back', async () => {
  const { qw3d, core, calls, dom, window } = await withModel();
  window.toggleSec = () => { calls.push(['toggleSec']); core.set('secActive', true); };
  window.updSecFromHeight = () => { calls.push(['updSecFromHeight', dom.els.get('shh').value]); dom.els.get('shh').value = '250.0'; };
  const r = qw3d.section({ axis: 'x', at: 900, depth: 0, flip: true, colorBy: 'material', hlr: true });
  assert.deepEqual(r, { active: true, axis: 'x', at: 250, depth: 10000, flip: true, hlr: true, colorBy: 'mat' });
  assert.deepEqual(calls, [['toggleSec'], ['updSecFromHeight', '900'], ['updSec']]);
  assert.equal(dom.els.get('sdep').value, '0');
  calls.length = 0;
  assert.equal(qw3d.section({ colorBy: 'component' }).colorBy, 'comp');
  assert.deepEqual(calls, [['updSec']], 'an active section is not toggled again');
});

test('exportDXF checks the path, then judges the export by its toast and the inspection', async () => {
  const { qw3d, core, dom, window, answers, calls } = await withModel();
  core.set('secActive', true);
  assert.deepEqual(await asyncError(qw3d.exportDXF({ path: '/o/a.svg' })), ['TypeError', 'DXF output path must end in .dxf']);
  assert.equal(calls.length, 0, 'nothing exported');
  window.__moxvExportPath = '/forced.dxf';
  let seen = null;
  window.exportSectionDXF = async () => { seen = window.__moxvExportPath; };
  assert.deepEqual(await asyncError(qw3d.exportDXF({ path: '/o/a.dxf' })), ['Error', 'DXF export did not complete']);
  assert.equal(seen, '/o/a.dxf');
  assert.equal(window.__moxvExportPath, '/forced.dxf', 'the forced path comes back after a failure');
  window.exportSectionDXF = async () => { dom.els.get('vtoast').textContent = 'No section intersection \u2014 move slider into model'; };
  assert.deepEqual(await asyncError(qw3d.exportDXF({ path: '/o/a.dxf' })), ['Error', 'No section intersection \u2014 move slider into model']);
  window.exportSectionDXF = async () => { throw new Error('thrown'); };
  assert.deepEqual(await asyncError(qw3d.exportDXF({ path: '/o/a.dxf' })), ['Error', 'thrown']);
  window.exportSectionDXF = async () => {
    dom.els.get('vtoast').textContent = 'DXF saved to /o/A.DXF (1/0 polylines from 4/0 lines, minL=0)';
    window._lastSectionStat = { capped: true, edgeSourceDerived: 3, edgeSourceReal: 0 };
  };
  answers.inspect_dxf = (a) => ({ file: a.path, polyline: 0, layer: [], warnings: [] });
  assert.deepEqual(await asyncError(qw3d.exportDXF({ path: '/o/A.DXF' })), ['Error', 'DXF contains no polylines']);
  answers.inspect_dxf = (a) => ({ file: a.path, polyline: 2, layer: ['0'], warnings: ['Warning: old'] });
  dom.els.get('shlr').checked = true;
  const r = await qw3d.exportDXF({ path: '/o/A.DXF' });
  assert.deepEqual(r.warnings, ['Warning: old',
    'Viewer HLR uses the existing approximate depth buffer; exact elevations require the QW3D-MD module',
    'Projected-edge limit reached; some lines are missing',
    'Model contains no exported SketchUp edges; curved outlines are derived from triangles']);
  assert.equal(window.__moxvExportPath, '/forced.dxf');
});

test('select checks mode, boxes and what to select by', async () => {
  const { qw3d } = await withModel();
  const cases = [
    [{ tag: 'a', mode: 'toggle' }, ['TypeError', 'mode must be replace, add, or sub']],
    [{ box: [0, 0, 10] }, ['TypeError', 'screen box must be [x,y,width,height]']],
    [{ box: [0, 0, 10, NaN] }, ['TypeError', 'screen box must be [x,y,width,height]']],
    [{ box: [0, '0', 10, 10] }, ['TypeError', 'screen box must be [x,y,width,height]']],
    [{ box: { min: [0, 0], max: [1, 1, 1] } }, ['TypeError', 'box must contain 3D min and max coordinates']],
    [{ box: { min: [0, 0, 0] } }, ['TypeError', 'box must contain 3D min and max coordinates']],
    [{ box: null }, ['TypeError', 'box must contain 3D min and max coordinates']],
    [{ box: { min: [0, 0, 0], max: [1, Infinity, 1] } }, ['TypeError', 'box coordinates must be finite and ordered']],
    [{ box: { min: [0, 2, 0], max: [1, 1, 1] } }, ['TypeError', 'box coordinates must be finite and ordered']],
    [{}, ['TypeError', 'select requires box, tag, or component']],
    [{ mode: 'add' }, ['TypeError', 'select requires box, tag, or component']],
  ];
  for (const [q, want] of cases) assert.deepEqual(syncError(() => qw3d.select(q)), want, JSON.stringify(q));
});

test('select hands screen boxes to the marquee and names to the selection', async () => {
  const { qw3d, calls } = await withModel();
  qw3d.select({ box: [1, 2, 30, 40], crossing: true, mode: 'add' });
  qw3d.select({ box: [1, 2, 30, 40] });
  assert.deepEqual(calls.filter((c) => c[0] === 'psMarquee'), [['psMarquee', 1, 2, 30, 40, 'add', true], ['psMarquee', 1, 2, 30, 40, 'replace', false]]);
  assert.deepEqual(qw3d.select({ box: { min: [1, 1, 1], max: [2, 2, 2] } }), { selected: 1 }, 'touching boxes count');
  assert.deepEqual(qw3d.select({ box: { min: [1.5, 1, 1], max: [2, 2, 2] } }), { selected: 0 });
  assert.deepEqual(qw3d.select({ tag: 'Walls' }), { selected: 1, tag: 'Walls' });
  assert.deepEqual(qw3d.select({ component: 'Door', mode: 'sub' }).component, 'Door');
});

test('screenshot writes PNG files only, on the desktop only', async () => {
  const { qw3d, core, dom, answers, calls } = await withModel();
  Object.assign(dom.els.get('cv'), { width: 3, height: 2, toDataURL: () => 'data:image/png;base64,' + Buffer.from('PNGDATA').toString('base64') });
  answers.write_binary_file = null;
  assert.deepEqual(await asyncError(qw3d.screenshot('/o/shot.jpg')), ['TypeError', 'screenshot(path) writes PNG files only: the path must end in .png']);
  assert.deepEqual(await asyncError(qw3d.screenshot('/o/shot.png.txt')), ['TypeError', 'screenshot(path) writes PNG files only: the path must end in .png']);
  assert.equal(calls.length, 0, 'nothing rendered or written');
  assert.deepEqual(await qw3d.screenshot('/o/Shot.PNG'), { file: '/o/Shot.PNG', bytes: 7, width: 3, height: 2 });
  assert.deepEqual(calls.map((c) => c[0]), ['render', 'write_binary_file']);
  assert.deepEqual(calls[1][1].contents, [...Buffer.from('PNGDATA')]);
  core.set('IS_DESKTOP', false);
  assert.deepEqual(await asyncError(qw3d.screenshot('/o/a.png')), ['Error', 'Saving a screenshot by path requires the desktop app']);
});

test('open off the desktop fails; a .skp is converted beside itself first with textures only', async () => {
  const { qw3d, core, answers, calls } = await withModel();
  core.set('IS_DESKTOP', false);
  assert.deepEqual(await asyncError(qw3d.open('/m/a.glb')), ['Error', 'Opening a filesystem path requires the desktop app']);
  core.set('IS_DESKTOP', true);
  answers.convert_skp = () => { throw 'ductrel failed: parse failed'; };
  await assert.rejects(qw3d.open('/m/House.SKP'), (e) => e === 'ductrel failed: parse failed');
  const [cmd, args] = calls.find((c) => c[0] === 'convert_skp');
  assert.equal(cmd, 'convert_skp');
  assert.deepEqual(Object.keys(args), ['path', 'outputPath', 'textures']);
  assert.match(args.outputPath, /^\/m\/House\.qw3d-open-\d{13}\.glb$/);
  assert.equal(qw3d.status().operation, null);
});

// A model 8 m high standing on z = 1000 and a dialog whose worker plans two slices of block A and
// one of block B; every chunk write goes through `answers`.
async function withElevation() {
  const a = await withModel();
  a.core.bounds.min.set(0, 0, 1000);
  a.core.bounds.max.set(20000, 10000, 9000);
  a.dom.dialog = fakeElevationDialog();
  const slice = (id, block, axis, flip, cut) => ({ id, block, axis, flip, cut, depth: 5000, lo: 0, hi: 10000, enabled: true });
  const ctl = {
    plan: null, slices: [], refreshed: [], exported: [],
    async refresh() {
      this.refreshed.push(a.dom.dialog.parts['[data-field="height"]'].value);
      this.plan = { height: 1200, bounds: [0, 0, 20000, 10000], segments: [0, 0, 20000, 0] };
      this.slices = [slice('A1', 'A', 'y', true, -1000), slice('A2', 'A', 'x', false, 21000), slice('B1', 'B', 'y', false, 11000)];
    },
    client: {
      exportDxf: async (s, sink) => {
        ctl.exported.push(s);
        await sink('0\nSECTION\n');
        await sink('0\nEOF\n');
        return { lines: 2, layers: 1, bytes: 18, chunks: 2 };
      },
    },
  };
  a.window.qw3dElevation = ctl;
  Object.assign(a.answers, { check_elevation_outputs: null, write_new_elevation_file: null, append_text_file: null, discard_elevation_file: null });
  return { ...a, ctl };
}

test('elevations refuses before touching the dialog: desktop, module, model, a running job, the numbers', async () => {
  const { qw3d, core, dom, window, ctl, calls } = await withElevation();
  const cancel = dom.dialog.parts['[data-action="cancel"]'];
  const cases = [
    [{ resolution: 0 }, ['TypeError', 'height, resolution, northAngle phải là số hữu hạn; resolution phải dương.']],
    [{ height: '1200' }, ['TypeError', 'height, resolution, northAngle phải là số hữu hạn; resolution phải dương.']],
    [{ northAngle: NaN }, ['TypeError', 'height, resolution, northAngle phải là số hữu hạn; resolution phải dương.']],
    [{ resolution: -5 }, ['TypeError', 'height, resolution, northAngle phải là số hữu hạn; resolution phải dương.']],
    [{ depth: 0 }, ['TypeError', 'depth phải là số hữu hạn, dương.']],
    [{ depth: '100' }, ['TypeError', 'depth phải là số hữu hạn, dương.']],
  ];
  for (const [o, want] of cases) assert.deepEqual(await asyncError(qw3d.elevations({ path: '/out', ...o })), want, JSON.stringify(o));
  cancel.disabled = false;
  assert.deepEqual(await asyncError(qw3d.elevations({ path: '/out' })), ['Error', 'Một lệnh mặt đứng đang chạy.']);
  core.set('currentModel', null);
  assert.deepEqual(await asyncError(qw3d.elevations({ path: '/out' })), ['Error', 'Hãy mở mô hình trước khi xuất mặt đứng.']);
  dom.dialog = null;
  assert.deepEqual(await asyncError(qw3d.elevations({ path: '/out' })), ['Error', 'Module QW3D-MD chưa đăng ký Mặt đứng.']);
  core.set('IS_DESKTOP', false);
  assert.deepEqual(await asyncError(qw3d.elevations({ path: '/out' })), ['Error', 'Mặt đứng qua API cần ứng dụng desktop.']);
  core.set('IS_DESKTOP', true);
  core.set('nativeInvoke', null);
  assert.deepEqual(await asyncError(qw3d.elevations({ path: '/out' })), ['Error', 'Mặt đứng qua API cần ứng dụng desktop.']);
  assert.deepEqual([ctl.refreshed, calls], [[], []], 'nothing planned or written');
  assert.ok(window.qw3dElevation);
});

test('elevations plans at a quarter of the height by default and writes every kept slice, then the key plan', async () => {
  const { qw3d, dom, ctl, calls } = await withElevation();
  const seen = [];
  const orig = ctl.client.exportDxf;
  ctl.client.exportDxf = async (s, sink) => { seen.push(qw3d.status().progress); return orig(s, sink); };
  const r = await qw3d.elevations({ path: '/out\\', selection: 1 });
  assert.deepEqual(ctl.refreshed, ['3000']);
  assert.deepEqual([dom.dialog.parts['[data-field="resolution"]'].value, dom.dialog.parts['[data-field="north"]'].value], ['25', '0']);
  assert.equal(dom.dialog.parts['[data-field="selection"]'].checked, true);
  assert.deepEqual(seen, [2, 33, 62]);
  assert.deepEqual(ctl.exported.map((s) => [s.id, s.resolution]), [['A1', 25], ['A2', 25], ['B1', 25]]);
  const files = ['/out/A1_SOUTH.dxf', '/out/A2_EAST.dxf', '/out/B1_NORTH.dxf'];
  assert.deepEqual(calls[0], ['check_elevation_outputs', { paths: [...files, '/out/KEY_PLAN.png'] }]);
  const writes = calls.slice(1).map(([cmd, a]) => [cmd, a.path, typeof a.contents === 'string' ? a.contents : Buffer.from(a.contents).toString()]);
  assert.deepEqual(writes.slice(0, 2), [['write_new_elevation_file', files[0], '0\nSECTION\n'], ['append_text_file', files[0], '0\nEOF\n']]);
  assert.equal(writes.length, 7);
  assert.match(writes[6][2], /^PNG 1920x\d+$/);
  assert.equal(r.directory, '/out\\');
  assert.deepEqual([r.blocks, r.slices, r.files.map((f) => [f.id, f.file, f.lines, f.chunks])],
    [2, 3, [['A1', files[0], 2, 2], ['A2', files[1], 2, 2], ['B1', files[2], 2, 2]]]);
  assert.deepEqual(Object.keys(r.keyPlan), ['file', 'bytes', 'width', 'height']);
  assert.equal(r.keyPlan.file, '/out/KEY_PLAN.png');
  assert.equal(qw3d.status().progress, 0);
});

test('elevations narrows to a block and a depth, and refuses empty and clashing slice sets before writing', async () => {
  const { qw3d, ctl, calls, dom } = await withElevation();
  const r = await qw3d.elevations({ path: '/out', block: 'B', depth: 1500, height: 2000, resolution: 10, northAngle: 90 });
  assert.deepEqual(ctl.exported.map((s) => [s.id, s.depth, s.resolution]), [['B1', 1500, 10]]);
  assert.deepEqual(r.files.map((f) => f.file), ['/out/B1_WEST.dxf']);
  assert.equal(ctl.slices[2].depth, 5000, 'the dialog keeps its own slices');
  calls.length = 0;
  assert.deepEqual(await asyncError(qw3d.elevations({ path: '/out', block: 'C' })), ['Error', 'Không có lát mặt đứng để xuất.']);
  ctl.refresh = async function () { this.slices = [{ ...this.slices[0], id: 'a1' }, this.slices[0]]; };
  assert.deepEqual(await asyncError(qw3d.elevations({ path: '/out', block: 'A' })), ['Error', 'Tên DXF bị trùng.']);
  ctl.refresh = async () => { dom.dialog.parts['[role="status"]'].classList.add('error'); };
  assert.deepEqual(await asyncError(qw3d.elevations({ path: '/out' })), ['Error', 'Không lập được mặt bằng mặt đứng.']);
  dom.dialog.parts['[role="status"]'].textContent = 'Open a model first.';
  assert.deepEqual(await asyncError(qw3d.elevations({ path: '/out' })), ['Error', 'Open a model first.']);
  assert.deepEqual(calls, [], 'nothing checked or written');
});

test('a refused folder writes nothing; a failed drawing loses only its own partial file and gives the controls back', async () => {
  const { qw3d, ctl, calls, answers, dom } = await withElevation();
  answers.check_elevation_outputs = () => { throw 'Không ghi đè tệp đã có: /out/A1_SOUTH.dxf'; };
  await assert.rejects(qw3d.elevations({ path: '/out' }), (e) => e === 'Không ghi đè tệp đã có: /out/A1_SOUTH.dxf');
  assert.deepEqual(calls.map((c) => c[0]), ['check_elevation_outputs']);
  answers.check_elevation_outputs = null;
  calls.length = 0;
  let n = 0;
  answers.append_text_file = () => { if (++n === 2) throw 'disk full'; return null; };
  const before = dom.dialog.querySelectorAll().map((c) => c.disabled);
  await assert.rejects(qw3d.elevations({ path: '/out' }), (e) => e === 'disk full');
  assert.deepEqual(calls.map((c) => [c[0], c[1].path]).slice(1), [
    ['write_new_elevation_file', '/out/A1_SOUTH.dxf'], ['append_text_file', '/out/A1_SOUTH.dxf'],
    ['write_new_elevation_file', '/out/A2_EAST.dxf'], ['append_text_file', '/out/A2_EAST.dxf'],
    ['discard_elevation_file', '/out/A2_EAST.dxf'],
  ]);
  assert.deepEqual(dom.dialog.querySelectorAll().map((c) => c.disabled), before);
  assert.equal(ctl.refreshed.length, 3, 'the worker gets the model again after the failure');
});
