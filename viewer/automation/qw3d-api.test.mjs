// node --test: the automation object's core without a browser; `window` is a bare EventTarget.
import test from 'node:test';
import assert from 'node:assert/strict';

globalThis.window = new EventTarget();
const { captureNativeLogs, createQw3dApi, installQw3dApi, isDiagnosticLogPath, _resetPendingLogs } =
  await import('./qw3d-api.js');

function fakeRuntime(overrides = {}) {
  return {
    open: async (path) => ({ path, triangles: 12 }),
    status: () => ({ state: 'idle', path: null, triangles: 0, objects: 0, message: '' }),
    bounds: (filter, value) => ({ filter, value }),
    section: (o) => ({ active: true, ...o }),
    exportDXF: async (o) => ({ file: o.path }),
    elevations: async (o, progress) => { progress(50); return { directory: o.path }; },
    select: (q) => ({ selected: 0, ...q }),
    isolate: () => ({ isolated: true }),
    showAll: () => ({ isolated: false }),
    screenshot: (path) => ({ file: path }),
    ...overrides,
  };
}

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

function freshWindow() {
  globalThis.window = new EventTarget();
  _resetPendingLogs();
}

test('diagnostic log paths are c:\\build\\*.log and build-id.txt only', () => {
  const cases = [
    ['C:\\build\\moxilyn-errors.log', true],
    ['c:/BUILD/trace.log', true],
    ['C:\\build/texdiag.LOG', true],
    ['c:\\build\\build-id.txt', true],
    ['C:\\BUILD\\BUILD-ID.TXT', true],
    ['c:\\build\\.log', false],
    ['c:\\build\\sub\\x.log', false],
    ['d:\\build\\x.log', false],
    ['c:\\build\\x.txt', false],
    ['c:\\builds\\x.log', false],
    ['xc:\\build\\x.log', false],
    [undefined, false],
  ];
  for (const [path, expected] of cases) assert.equal(isDiagnosticLogPath(path), expected, String(path));
});

test('open refuses blanks and other extensions without starting an operation', async () => {
  const api = createQw3dApi(fakeRuntime());
  await assert.rejects(api.open('model.obj'), { name: 'TypeError', message: 'open(path) supports .glb or .skp files' });
  await assert.rejects(api.open('   '), { name: 'TypeError', message: 'open(path) requires a file path' });
  await assert.rejects(api.open(42), { name: 'TypeError', message: 'open(path) requires a file path' });
  assert.equal(api.status().operation, null);
  assert.deepEqual(api.log(), []);
});

test('the other checked members reject with their own type errors', async () => {
  const api = createQw3dApi(fakeRuntime({ elevations: undefined }));
  await assert.rejects(api.exportDXF({}), { name: 'TypeError', message: 'exportDXF({path}) requires an output path' });
  await assert.rejects(api.exportDXF(), { name: 'TypeError', message: 'exportDXF({path}) requires an output path' });
  await assert.rejects(api.elevations({ path: ' ' }), { message: 'elevations({path}) requires an output directory' });
  await assert.rejects(api.elevations({ path: '/out' }), { name: 'Error', message: 'QW3D-MD elevations are unavailable' });
  await assert.rejects(api.screenshot(''), { name: 'TypeError', message: 'screenshot(path) requires an output path' });
});

test('a second long operation and a mutation are refused while open runs', async () => {
  const gate = deferred();
  const api = createQw3dApi(fakeRuntime({ open: () => gate.promise }));
  const first = api.open('a.glb');
  await assert.rejects(api.open('b.skp'), { message: 'Cannot open: open is already in progress' });
  assert.throws(() => api.select({ tag: 'x' }), { message: 'Cannot select: open is already in progress' });
  assert.throws(() => api.isolate(), { message: 'Cannot isolate: open is already in progress' });
  // status, bounds, screenshot and log stay available.
  assert.equal(api.status().operation, 'open');
  assert.deepEqual(api.bounds(undefined, 'v'), { filter: 'model', value: 'v' });
  assert.deepEqual(await api.screenshot('/s.png'), { file: '/s.png' });
  gate.resolve({ path: 'a.glb', triangles: 3 });
  assert.deepEqual(await first, { path: 'a.glb', triangles: 3 });
  assert.deepEqual(api.log().length, 1, 'the refusals are not logged');
});

test('a finished operation leaves idle state and logs its completion with the result', async () => {
  const api = createQw3dApi(fakeRuntime());
  const result = await api.open('house.SKP');
  const status = api.status();
  assert.equal(status.operation, null);
  assert.equal(status.progress, 0);
  assert.deepEqual(Object.keys(status).slice(0, 3), ['operation', 'progress', 'state']);
  const last = api.log().at(-1);
  assert.equal(last.level, 'info');
  assert.equal(last.message, 'open completed');
  assert.deepEqual(last.data, result);
  assert.match(last.time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
});

test('a failed operation logs the error message and rejects with the same error', async () => {
  const boom = new Error('disk on fire');
  const api = createQw3dApi(fakeRuntime({ exportDXF: async () => { throw boom; } }));
  await assert.rejects(api.exportDXF({ path: '/x.dxf' }), (err) => err === boom);
  const last = api.log().at(-1);
  assert.deepEqual([last.level, last.message, last.data], ['error', 'exportDXF failed', 'disk on fire']);
  assert.equal(api.status().operation, null);
});

test('progress is converted and clamped while the operation runs', async () => {
  const seen = [];
  let api;
  api = createQw3dApi(fakeRuntime({
    open: async (path, progress) => {
      for (const v of [40, '55', 'abc', 250, -3, Infinity, null]) {
        progress(v);
        seen.push(api.status().progress);
      }
      return { path, triangles: 0 };
    },
  }));
  await api.open('m.glb');
  assert.deepEqual(seen, [40, 55, 0, 100, 0, 100, 0]);
});

test('mutations return the runtime result and throw its errors synchronously', () => {
  const api = createQw3dApi(fakeRuntime({ isolate: () => { throw new Error('no model'); }, showAll: undefined }));
  assert.deepEqual(api.section(), { active: true });
  assert.deepEqual(api.select(), { selected: 0 });
  assert.throws(() => api.isolate(), { message: 'no model' });
  assert.equal(api.showAll(), undefined);
  assert.equal(api.log().length, 0, 'mutations are not logged');
});

test('the log keeps the newest 200 entries and data only when given', () => {
  const api = createQw3dApi(fakeRuntime());
  const counts = [];
  for (let i = 0; i < 250; i++) counts.push(api.log('debug', i));
  const entries = api.log();
  assert.equal(entries.length, 200);
  assert.equal(entries[0].message, '50');
  assert.ok(counts.slice(199).every((n) => n === 200));
  assert.equal(counts[198], 199);
  assert.ok(!('data' in entries[0]));
  api.log('info', 'with', undefined);
  assert.ok('data' in api.log().at(-1));
});

test('captured writes become debug entries holding the last 16000 characters', async () => {
  freshWindow();
  const calls = [];
  const invoke = captureNativeLogs(async (cmd, args, opts) => { calls.push([cmd, args, opts]); return 'native'; });
  const api = installQw3dApi(fakeRuntime());
  const text = 'a'.repeat(4000) + 'b'.repeat(16000);
  assert.equal(await invoke('write_text_file', { path: 'C:/BUILD/trace.log', contents: text }), undefined);
  assert.equal(calls.length, 0);
  const last = api.log().at(-1);
  assert.equal(last.level, 'debug');
  assert.equal(last.message, 'b'.repeat(16000));
  assert.deepEqual(last.data, { source: 'trace.log' });
  assert.equal(await invoke('append_text_file', { path: 'c:\\build\\build-id.txt', contents: 7 }), undefined);
  assert.equal(api.log().at(-1).message, '7');
});

test('reads of a diagnostic log answer empty; other paths and commands reach native', async () => {
  freshWindow();
  const calls = [];
  const invoke = captureNativeLogs(async (...a) => { calls.push(a); return 'native'; });
  assert.equal(await invoke('read_text_file', { path: 'c:\\build\\moxilyn-errors.log' }), '');
  assert.equal(await invoke('read_text_file', { path: 'c:\\build\\sub\\x.log' }), 'native');
  assert.equal(await invoke('read_text_file', { path: 'd:\\build\\x.log' }), 'native');
  assert.equal(await invoke('write_binary_file', { path: 'c:\\build\\x.log', contents: [] }), 'native');
  assert.equal(await invoke('probe_config', { path: 'c:\\build\\x.log' }, { extra: true }), 'native');
  assert.equal(calls.length, 4);
  // Exactly the name and the argument object; a third options argument is not passed on.
  assert.equal(calls[3].length, 2);
});

test('captured writes before installation appear first, at most 200 of them', () => {
  freshWindow();
  const invoke = captureNativeLogs(async () => 'native');
  for (let i = 0; i < 205; i++) invoke('append_text_file', { path: 'c:\\build\\early.log', contents: `early ${i}` });
  const api = installQw3dApi(fakeRuntime());
  api.log('info', 'later');
  const entries = api.log();
  assert.equal(entries.length, 200);
  assert.equal(entries[0].message, 'early 6');
  assert.equal(entries[198].message, 'early 204');
  assert.equal(entries[199].message, 'later');
  assert.equal(window.qw3d, api);
});

test('uncaught errors and unhandled rejections are logged at level error without data', () => {
  freshWindow();
  const api = installQw3dApi(fakeRuntime());
  const err = new Event('error');
  err.message = 'x is not defined';
  window.dispatchEvent(err);
  window.dispatchEvent(new Event('error'));
  const rej = new Event('unhandledrejection');
  rej.reason = new Error('lost');
  window.dispatchEvent(rej);
  const plain = new Event('unhandledrejection');
  plain.reason = 'just text';
  window.dispatchEvent(plain);
  const got = api.log().map((e) => [e.level, e.message, 'data' in e]);
  assert.deepEqual(got, [
    ['error', 'x is not defined', false],
    ['error', 'Uncaught error', false],
    ['error', 'lost', false],
    ['error', 'just text', false],
  ]);
});

test('while any long operation runs, every other long operation and every mutation is refused', async () => {
  const longs = {
    open: (api) => api.open('a.glb'),
    exportDXF: (api) => api.exportDXF({ path: '/o/a.dxf' }),
    elevations: (api) => api.elevations({ path: '/o' }),
  };
  const mutations = { section: (api) => api.section({}), select: (api) => api.select({ tag: 't' }), isolate: (api) => api.isolate(), showAll: (api) => api.showAll() };
  for (const running of Object.keys(longs)) {
    const gate = deferred();
    const api = createQw3dApi(fakeRuntime({ open: () => gate.promise, exportDXF: () => gate.promise, elevations: () => gate.promise }));
    const first = longs[running](api);
    for (const [name, call] of Object.entries(longs)) {
      await assert.rejects(call(api), { message: `Cannot ${name}: ${running} is already in progress` }, `${name} during ${running}`);
    }
    for (const [name, call] of Object.entries(mutations)) {
      assert.throws(() => call(api), { message: `Cannot ${name}: ${running} is already in progress` }, `${name} during ${running}`);
    }
    assert.equal(api.status().operation, running, 'the refusals leave the running operation alone');
    gate.resolve({ done: running });
    assert.deepEqual(await first, { done: running });
    assert.equal(api.status().operation, null);
    assert.deepEqual(await api.open('b.glb'), { done: running }, 'free again afterwards');
  }
});

test('elevations report clamped progress too, and it falls back to 0 when it ends', async () => {
  const seen = [];
  let api;
  api = createQw3dApi(fakeRuntime({
    elevations: async (o, progress) => {
      for (const v of [2, 47.5, '90', 101, -0.5, undefined]) { progress(v); seen.push(api.status().progress); }
      return { directory: o.path };
    },
  }));
  await api.elevations({ path: '/o' });
  assert.deepEqual(seen, [2, 47.5, 90, 100, 0, 0]);
  assert.deepEqual([api.status().operation, api.status().progress], [null, 0]);
});

test('files worked on as copies: reads, writes and appends stay in the page until released', async () => {
  freshWindow();
  const { shadowTextFiles } = await import('./qw3d-api.js');
  assert.equal(await shadowTextFiles(['/m/a.bim.json']), null, 'no wrapped invoker yet: nothing is shadowed');
  const disk = { '/m/a.bim.json': '{"schema":2}' };
  const calls = [];
  const invoke = captureNativeLogs(async (cmd, args) => {
    calls.push([cmd, args.path]);
    if (cmd === 'read_text_file') { if (args.path in disk) return disk[args.path]; throw 'No such file or directory (os error 2)'; }
    if (cmd === 'write_text_file') { disk[args.path] = args.contents; return null; }
    return 'native';
  });
  const h = await shadowTextFiles(['/m/a.bim.json', '/m/a.revit.json', '/m/a.bim.json', '']);
  assert.deepEqual(h.paths, ['/m/a.bim.json', '/m/a.revit.json']);
  assert.deepEqual(calls, [['read_text_file', '/m/a.bim.json'], ['read_text_file', '/m/a.revit.json']]);
  calls.length = 0;
  assert.equal(await invoke('read_text_file', { path: '/m/a.bim.json' }), '{"schema":2}');
  await assert.rejects(invoke('read_text_file', { path: '/m/a.revit.json' }), (e) => e === 'No such file or directory (os error 2)');
  assert.equal(await invoke('write_text_file', { path: '/m/a.bim.json', contents: '{"test":1}' }), null);
  assert.equal(await invoke('append_text_file', { path: '/m/a.revit.json', contents: 'x' }), null);
  assert.equal(await invoke('append_text_file', { path: '/m/a.revit.json', contents: 'y' }), null);
  assert.deepEqual([await invoke('read_text_file', { path: '/m/a.bim.json' }), await invoke('read_text_file', { path: '/m/a.revit.json' })], ['{"test":1}', 'xy']);
  assert.equal(await invoke('write_binary_file', { path: '/m/a.bim.json', contents: [] }), 'native', 'other commands reach native');
  assert.deepEqual(calls, [['write_binary_file', '/m/a.bim.json']]);
  await assert.rejects(shadowTextFiles(['/m/a.bim.json']), { message: '/m/a.bim.json is already worked on as a copy' });
  h.release();
  assert.deepEqual(disk, { '/m/a.bim.json': '{"schema":2}' });
  assert.equal(await invoke('read_text_file', { path: '/m/a.bim.json' }), '{"schema":2}');
  await assert.rejects(invoke('read_text_file', { path: '/m/a.revit.json' }));
});
