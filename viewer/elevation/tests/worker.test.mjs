// The worker protocol and its client, through a real worker thread running the worker module.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';
import http from 'node:http';
import { createElevationClient } from '../elev/client.js';
import { createElevationWorker } from '../elev/worker-protocol.js';
import { GlbBuilder, boxTriangles } from './glb-builder.mjs';

const SHIM = new URL('./worker-shim.mjs', import.meta.url);

// A Node worker thread behind the web Worker interface the client uses.
function webWorker(env = {}) {
  const w = new Worker(SHIM, { env: { ...process.env, ...env } });
  return {
    postMessage: (m, transfer) => w.postMessage(m, transfer),
    addEventListener(type, cb) {
      if (type === 'message') w.on('message', (data) => cb({ data }));
      if (type === 'error') w.on('error', (e) => cb({ message: e.message }));
    },
    terminate: () => { w.terminate(); },
  };
}

function clientWith(env) {
  const progress = [];
  let started = 0;
  const client = createElevationClient({ onProgress: (p) => progress.push(p), createWorker: () => { started++; return webWorker(env); } });
  return { client, progress, started: () => started };
}

// `count` boxes in a row along X in front of the viewer, instanced from one mesh (file frame).
function boxesGlb(count) {
  const b = new GlbBuilder();
  const { positions, indices } = boxTriangles([0, 0, -2000], [500, 1000, -1500]);
  const mesh = b.mesh([{ positions, indices, material: b.material([0.5, 0.2, 0.1, 1]) }]);
  const t = [];
  for (let i = 0; i < count; i++) t.push(i * 600, (i % 5) * 1200, 0);
  b.root(b.node({ mesh, extensions: { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: b.data(t) } } } }));
  const glb = b.build();
  return glb.buffer.slice(glb.byteOffset, glb.byteOffset + glb.length);
}
const slice = (count) => ({ id: 'A1', axis: 'y', flip: true, cut: 0, depth: 5000, lo: -1000, hi: count * 600 + 1000, resolution: 25 });

let server, base;
before(async () => {
  const glb = Buffer.from(boxesGlb(3));
  server = http.createServer((req, res) => {
    if (req.url === '/model.glb') { res.writeHead(200); res.end(glb); } else { res.writeHead(404); res.end(); }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = 'http://127.0.0.1:' + server.address().port;
});
after(() => server.close());

test('a fresh worker has no model; a load hands its buffer over and reports its stages', async () => {
  const { client, progress } = clientWith();
  try {
    await assert.rejects(client.plan({ height: 1000 }), { message: 'Load a model first.' });
    await assert.rejects(client.exportDxf(slice(3), async () => {}), { message: 'Load a model first.' });
    const bytes = boxesGlb(3);
    const r = await client.load(bytes);
    assert.equal(bytes.byteLength, 0, 'the byte buffer was handed over');
    assert.deepEqual({ geometries: r.geometries, instances: r.instances }, { geometries: 1, instances: 3 });
    assert.equal(r.bounds.length, 6);
    assert.deepEqual(progress.map((p) => [p.phase, p.stage]), [['load', 'read'], ['load', 'decode'], ['load', 'ready']]);
    // By URL, and an answer that is not successful.
    assert.equal((await client.load(base + '/model.glb')).instances, 3);
    await assert.rejects(client.load(base + '/missing.glb'), { message: 'Could not read GLB: HTTP 404' });
    // The failed load dropped the model.
    await assert.rejects(client.plan({ height: 1000 }), { message: 'Load a model first.' });
    // A blob is read whole.
    assert.equal((await client.load(new Blob([boxesGlb(2)]))).instances, 2);
    // A prepared model: its position and index buffers are handed over.
    const position = new Float32Array([0, 100, 0, 1000, 100, 0, 0, 100, 1000]);
    const index = new Uint32Array([0, 1, 2]);
    const m = await client.loadModel({ geometries: [{ position, index, color: [1, 2, 3] }], placements: [{ geometry: 0, matrix: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1] }] });
    assert.deepEqual([m.geometries, m.instances, position.byteLength, index.byteLength], [1, 1, 0, 0]);
    // Decoding failures come back with the engine's message.
    await assert.rejects(client.load(new Uint8Array(10).buffer), { message: 'Invalid or incomplete GLB.' });
  } finally { client.dispose(); }
});

test('plan and a small export: one chunk acknowledged once, progress forwarded, one job at a time', async () => {
  const { client, progress } = clientWith();
  try {
    await client.load(boxesGlb(3));
    const planning = client.plan({ height: 1700 });
    await assert.rejects(client.exportDxf(slice(3), async () => {}), { message: 'An elevation job is already running.' });
    await assert.rejects(planning, { message: 'No large enough block found. Select a region or change the level.' });
    progress.length = 0;
    const chunks = [];
    const r = await client.exportDxf(slice(3), async (c) => { chunks.push(c); });
    assert.equal(chunks.length, 1);
    assert.equal(r.chunks, 1);
    assert.equal(r.bytes, chunks[0].length);
    assert.ok(chunks[0].startsWith('0\nSECTION\n2\nHEADER\n') && chunks[0].endsWith('0\nEOF\n'));
    assert.deepEqual(Object.keys(r).sort(), ['bounds', 'bytes', 'chunks', 'edges', 'height', 'instances', 'layers', 'lines', 'resolution', 'seconds', 'triangles', 'width']);
    assert.equal(r.instances, 3);
    assert.deepEqual(progress.map((p) => p.phase), ['depth', 'edges']);
  } finally { client.dispose(); }
});

test('a sink failing on the third chunk ends the export with its error and stops the worker; cancel loses the model', async () => {
  const { client, started } = clientWith();
  try {
    await client.load(boxesGlb(1000));
    const stored = [];
    let calls = 0;
    await assert.rejects(client.exportDxf(slice(1000), async (c) => { if (++calls === 3) throw new Error('disk full'); stored.push(c); }), { message: 'disk full' });
    assert.equal(stored.length, 2);
    await assert.rejects(client.plan({ height: 1700 }), { message: 'Load a model first.' });
    assert.equal(started(), 2, 'a new worker after the stop');

    await client.load(boxesGlb(1000));
    const exporting = client.exportDxf(slice(1000), async () => new Promise((r) => setTimeout(r, 50)));
    setTimeout(() => client.cancel(), 20);
    await assert.rejects(exporting, { message: 'Elevation cancelled.' });
    await assert.rejects(client.plan({ height: 1700 }), { message: 'Load a model first.' });
    const reason = new Error('closing');
    const again = client.load(boxesGlb(2));
    client.cancel(reason);
    await assert.rejects(again, (e) => e === reason);
  } finally { client.dispose(); }
});

test('a worker that crashes fails the pending request with its message', async () => {
  const { client } = clientWith({ ELEVATION_CRASH: '1' });
  try {
    await client.load(boxesGlb(2));
    await assert.rejects(client.plan({ height: 1700 }), { message: /worker blew up/ });
  } finally { client.dispose(); }
});

test('the worker side: busy, invalid commands, acknowledgements at any time', async () => {
  const posted = [];
  const onMessage = createElevationWorker((m) => posted.push(m));
  const bytes = new Uint8Array(boxesGlb(1000));
  await onMessage({ id: 1, type: 'load', source: bytes });
  assert.equal(posted.at(-1).type, 'result');
  const exporting = onMessage({ id: 2, type: 'export', slice: slice(1000) });
  await onMessage({ id: 3, type: 'plan', options: {} });
  assert.deepEqual(posted.at(-1), { type: 'error', id: 3, error: 'Worker is busy with another request.' });
  // Acknowledge every chunk until the export ends.
  for (let i = 0; i < 100 && !posted.some((m) => m.id === 2 && (m.type === 'result' || m.type === 'error')); i++) {
    await new Promise((r) => setTimeout(r, 1));
    await onMessage({ type: 'ack' });
  }
  await exporting;
  const result = posted.find((m) => m.id === 2 && m.type === 'result');
  assert.ok(result.result.chunks > 2);
  assert.equal(posted.filter((m) => m.type === 'chunk').length, result.result.chunks);
  await onMessage({ id: 4, type: 'bogus' });
  assert.deepEqual(posted.at(-1), { type: 'error', id: 4, error: 'Invalid elevation command.' });
  await onMessage({ id: 5, type: 'export', slice: { ...slice(1), depth: 'x' } });
  assert.deepEqual(posted.at(-1), { type: 'error', id: 5, error: 'Slice: depth must be a finite number.' });
});
