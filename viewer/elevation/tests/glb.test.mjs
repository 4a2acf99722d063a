// GLB decoding and model preparation: container, accessors (stride, sparse, normalised),
// instancing, strips and fans, node tree, compression flag, colours, and the validation table.
import test from 'node:test';
import assert from 'node:assert/strict';
import { decodeGlb, prepareModel, multiply, compose, IDENTITY, TO_APP } from '../qw3d-elevation-worker.js';
import { GlbBuilder, singleTriangleGlb, boxTriangles } from './glb-builder.mjs';

const fails = (fn, message, name) => assert.throws(fn, (e) => { assert.equal(e.message, message, name); return true; }, name);
// A point of geometry g's vertex v under a placement.
const apply = (m, [x, y, z]) => [m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13], m[2] * x + m[6] * y + m[10] * z + m[14]];
const close = (a, b, eps = 1e-9) => a.length === b.length && a.every((v, i) => Math.abs(v - b[i]) <= eps);

test('the container is refused for a bad size, magic, version or total length, and extra chunk types are skipped', () => {
  const good = singleTriangleGlb().build();
  const cases = [
    ['19 bytes', good.subarray(0, 19), 'Invalid or incomplete GLB.'],
    ['bad magic', Buffer.concat([Buffer.from('gLTF'), good.subarray(4)]), 'Invalid or incomplete GLB.'],
    ['version 1', (() => { const b = Buffer.from(good); b.writeUInt32LE(1, 4); return b; })(), 'Invalid or incomplete GLB.'],
    ['length one byte more', (() => { const b = Buffer.from(good); b.writeUInt32LE(good.length + 1, 8); return b; })(), 'Invalid or incomplete GLB.'],
    ['length one byte less', (() => { const b = Buffer.from(good); b.writeUInt32LE(good.length - 1, 8); return b; })(), 'Invalid or incomplete GLB.'],
    ['chunk past the end', (() => { const b = Buffer.from(good); b.writeUInt32LE(good.readUInt32LE(12) + 4096, 12); return b; })(), 'GLB has a missing data chunk.'],
  ];
  for (const [name, bytes, message] of cases) fails(() => decodeGlb(new Uint8Array(bytes)), message, name);

  // An unknown chunk type between JSON and BIN is skipped.
  const jsonLen = good.readUInt32LE(12);
  const extra = Buffer.alloc(16); extra.writeUInt32LE(8, 0); extra.writeUInt32LE(0x12345678, 4);
  const withExtra = Buffer.concat([good.subarray(0, 20 + jsonLen), extra, good.subarray(20 + jsonLen)]);
  withExtra.writeUInt32LE(withExtra.length, 8);
  assert.equal(decodeGlb(withExtra).placements.length, 1);

  // No BIN chunk at all, or one of length 0.
  const noBin = Buffer.from(good.subarray(0, 20 + jsonLen)); noBin.writeUInt32LE(noBin.length, 8);
  fails(() => decodeGlb(noBin), 'GLB is missing JSON or BIN.');
  const emptyBin = Buffer.concat([noBin, Buffer.from([0, 0, 0, 0, 0x42, 0x49, 0x4e, 0])]); emptyBin.writeUInt32LE(emptyBin.length, 8);
  fails(() => decodeGlb(emptyBin), 'GLB is missing JSON or BIN.');
  // A JSON chunk that does not parse fails with the parser's message.
  const badJson = Buffer.from(good); badJson.write('x', 20);
  assert.throws(() => decodeGlb(badJson), SyntaxError);
});

test('accessors are read through their stride, in place when tightly packed and aligned, and checked against view and BIN', () => {
  const b = new GlbBuilder();
  // Interleaved positions 16 bytes apart, starting 4 bytes into the view.
  const strided = b.data([0, 0, 0, 2, 0, 0, 0, 3, 0], { stride: 16, offset: 4 });
  const mesh = b.mesh([{ POSITION: strided }]);
  b.root(b.node({ mesh }));
  const m = decodeGlb(b.build());
  assert.deepEqual(Array.from(m.geometries[0].position), [0, 0, 0, 2, 0, 0, 0, 3, 0]);

  const packed = singleTriangleGlb().build();
  const bytes = new Uint8Array(packed.buffer.slice(packed.byteOffset, packed.byteOffset + packed.length));
  const pm = decodeGlb(bytes);
  assert.equal(pm.geometries[0].position.buffer, bytes.buffer, 'tightly packed aligned data is read in place');

  const cases = [
    ['a type the table lacks', (a) => { a.type = 'MAT3'; }, 'Accessor 0 is invalid.'],
    ['an unknown component type', (a) => { a.componentType = 5130; }, 'Accessor 0 is invalid.'],
    ['a fractional count', (a) => { a.count = 2.5; }, 'Accessor 0 is invalid.'],
    ['a negative count', (a) => { a.count = -1; }, 'Accessor 0 is invalid.'],
    ['a second buffer', (a, v) => { v.buffer = 1; }, 'Accessor 0 is invalid.'],
    ['a stride below one element', (a, v) => { v.byteStride = 8; }, 'Accessor 0 is invalid.'],
    ['a count past the view', (a) => { a.count = 4; }, 'Accessor 0 exceeds the BIN chunk.'],
    ['a view past the BIN data', (a, v) => { v.byteLength = 4096; a.count = 200; }, 'Accessor 0 exceeds the BIN chunk.'],
  ];
  for (const [name, patch, message] of cases) {
    const c = singleTriangleGlb();
    patch(c.gltf.accessors[0], c.gltf.bufferViews[0]);
    fails(() => decodeGlb(c.build()), message, name);
  }
  // Without a view the values are zeros (a degenerate triangle still counts as a triangle).
  const z = singleTriangleGlb();
  delete z.gltf.accessors[0].bufferView;
  assert.deepEqual(Array.from(decodeGlb(z.build()).geometries[0].position), new Array(9).fill(0));
});

test('sparse accessors replace their elements and are checked', () => {
  const build = (patch) => {
    const b = new GlbBuilder();
    const pos = b.data([0, 0, 0, 1, 0, 0, 0, 1, 0]);
    const iv = b.view(Buffer.from(Uint16Array.from([2]).buffer));
    const vv = b.view(Buffer.from(Float32Array.from([5, 6, 7]).buffer));
    b.gltf.accessors[pos].sparse = { count: 1, indices: { bufferView: iv, componentType: 5123 }, values: { bufferView: vv } };
    patch?.(b.gltf.accessors[pos].sparse, b.gltf.accessors[pos]);
    b.root(b.node({ mesh: b.mesh([{ POSITION: pos }]) }));
    return b.build();
  };
  assert.deepEqual(Array.from(decodeGlb(build()).geometries[0].position), [0, 0, 0, 1, 0, 0, 5, 6, 7]);
  // On zeros when the accessor has no view of its own.
  assert.deepEqual(Array.from(decodeGlb(build((s, a) => { delete a.bufferView; })).geometries[0].position), [0, 0, 0, 0, 0, 0, 5, 6, 7]);
  const cases = [
    ['index type float', (s) => { s.indices.componentType = 5126; }, 'Sparse accessor 0 is invalid.'],
    ['more than the count', (s) => { s.count = 4; }, 'Sparse accessor 0 is invalid.'],
    ['a missing view', (s) => { s.values.bufferView = 9; }, 'Sparse accessor 0 is invalid.'],
    ['indices past their view', (s) => { s.indices.byteOffset = 2; }, 'Sparse accessor 0 is invalid.'],
    ['values past their view', (s) => { s.values.byteOffset = 4; }, 'Sparse accessor 0 is invalid.'],
  ];
  for (const [name, patch, message] of cases) fails(() => decodeGlb(build(patch)), message, name);
  // Index 3 of a three-vertex accessor.
  const big = new GlbBuilder();
  const pos = big.data([0, 0, 0, 1, 0, 0, 0, 1, 0]);
  big.gltf.accessors[pos].sparse = { count: 1, indices: { bufferView: big.view(Buffer.from(Uint8Array.from([3]))), componentType: 5121 },
    values: { bufferView: big.view(Buffer.from(Float32Array.from([5, 6, 7]).buffer)) } };
  big.root(big.node({ mesh: big.mesh([{ POSITION: pos }]) }));
  fails(() => decodeGlb(big.build()), 'Sparse index 0 exceeds vertex count.');
});

test('normalised integers divide by their type maximum, never below -1', () => {
  const cases = [
    [5121, [255, 0, 0, 0, 255, 0, 0, 0, 255], [1, 0, 0, 0, 1, 0, 0, 0, 1]],
    [5120, [-128, 0, 0, 127, 0, 0, 0, -127, 0], [-1, 0, 0, 1, 0, 0, 0, -1, 0]],
    [5123, [65535, 0, 0, 0, 32768, 0, 0, 0, 0], [1, 0, 0, 0, Math.fround(32768 / 65535), 0, 0, 0, 0]],
    [5122, [-32768, 0, 0, 32767, 0, 0, 0, 1, 0], [-1, 0, 0, 1, 0, 0, 0, Math.fround(1 / 32767), 0]],
  ];
  for (const [componentType, values, expected] of cases) {
    const b = new GlbBuilder();
    const pos = b.data(values, { componentType, normalized: true, stride: 4 * Math.ceil(3 * (componentType < 5122 ? 1 : 2) / 4) });
    b.root(b.node({ mesh: b.mesh([{ POSITION: pos }]) }));
    assert.deepEqual(Array.from(decodeGlb(b.build()).geometries[0].position), expected, 'component type ' + componentType);
  }
});

test('instanced nodes give one placement per instance, sharing one geometry', () => {
  const build = (attrs) => {
    const b = new GlbBuilder();
    const mesh = b.mesh([{ positions: [0, 0, 0, 1, 0, 0, 0, 1, 0] }]);
    const attributes = {};
    for (const [name, [type, values]] of Object.entries(attrs)) attributes[name] = b.data(values, { type });
    b.root(b.node({ mesh, extensions: { EXT_mesh_gpu_instancing: { attributes } } }));
    return b.build();
  };
  const m = decodeGlb(build({ TRANSLATION: ['VEC3', [10, 0, 0, 20, 0, 0, 30, 0, 0]] }));
  assert.equal(m.geometries.length, 1);
  assert.equal(m.placements.length, 3);
  // Only translations: identity rotation and unit scale; file (x, y, z) lands at (x, -z, y).
  assert.ok(close(apply(m.placements[1].matrix, [1, 0, 0]), [21, 0, 0]));
  assert.ok(close(apply(m.placements[2].matrix, [0, 1, 0]), [30, 0, 1]));
  const half = Math.SQRT1_2;
  const turned = decodeGlb(build({ TRANSLATION: ['VEC3', [0, 0, 0]], ROTATION: ['VEC4', [0, half, 0, half]], SCALE: ['VEC3', [2, 2, 2]] }));
  // A quarter turn about file Y then scale 2: file (1, 0, 0) -> (0, 0, -2) -> application (0, 2, 0).
  assert.ok(close(apply(turned.placements[0].matrix, [1, 0, 0]), [0, 2, 0], 1e-6));
  fails(() => decodeGlb(build({ TRANSLATION: ['VEC3', [0, 0, 0, 1, 0, 0, 2, 0, 0]], ROTATION: ['VEC4', [0, 0, 0, 1, 0, 0, 0, 1]] })), 'GLB instance counts do not match.');
  fails(() => decodeGlb(build({})), 'Missing GLB instancing data.');
});

test('strips and fans become triangle lists in the viewer conversion order', () => {
  const five = [0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0];
  const cases = [
    ['strip of 5 without indices', { positions: five, mode: 5 }, [0, 1, 2, 3, 2, 1, 2, 3, 4]],
    ['strip through its indices', { positions: five, mode: 5, indices: [4, 3, 2, 1] }, [4, 3, 2, 1, 2, 3]],
    ['fan of 5 without indices', { positions: five, mode: 6 }, [0, 1, 2, 0, 2, 3, 0, 3, 4]],
    ['fan through its indices', { positions: five, mode: 6, indices: [1, 0, 4, 3] }, [1, 0, 4, 1, 4, 3]],
  ];
  for (const [name, prim, expected] of cases) {
    const b = new GlbBuilder();
    b.root(b.node({ mesh: b.mesh([prim]) }));
    assert.deepEqual(Array.from(decodeGlb(b.build()).geometries[0].index), expected, name);
  }
  for (const mode of [5, 6]) {
    const b = new GlbBuilder();
    b.root(b.node({ mesh: b.mesh([{ positions: [0, 0, 0, 1, 0, 0], mode }]) }));
    fails(() => decodeGlb(b.build()), 'Strip/fan primitive has too few vertices for a triangle.');
  }
});

test('the node tree: shared nodes are walked again, cycles and missing nodes, meshes and scenes are refused', () => {
  const b = new GlbBuilder();
  const mesh = b.mesh([{ positions: [0, 0, 0, 1, 0, 0, 0, 1, 0] }]);
  const leaf = b.node({ mesh });
  b.root(b.node({ children: [leaf], translation: [100, 0, 0] }), b.node({ children: [leaf], translation: [200, 0, 0] }));
  const m = decodeGlb(b.build());
  assert.equal(m.geometries.length, 1);
  assert.deepEqual(m.placements.map((p) => p.geometry), [0, 0]);
  assert.deepEqual(m.placements.map((p) => p.matrix[12]), [100, 200]);

  const cases = [
    ['a node that is its own descendant', (g) => { g.nodes.push({ children: [2] }, { children: [1, 0] }); g.scenes[0].nodes = [1]; }, 'Invalid GLB node tree.'],
    ['a node that is its own child', (g) => { g.nodes[0].children = [0]; }, 'Invalid GLB node tree.'],
    ['a missing child', (g) => { g.nodes[0].children = [7]; }, 'Invalid GLB node tree.'],
    ['a missing mesh', (g) => { g.nodes[0].mesh = 3; }, 'GLB references a missing mesh.'],
    ['a missing scene', (g) => { g.scene = 2; }, 'GLB has no scene.'],
    ['no scenes at all', (g) => { delete g.scenes; }, 'GLB has no scene.'],
  ];
  for (const [name, patch, message] of cases) {
    const c = singleTriangleGlb();
    patch(c.gltf);
    fails(() => decodeGlb(c.build()), message, name);
  }
  // A deep chain does not overflow the walk.
  const deep = new GlbBuilder();
  const dm = deep.mesh([{ positions: [0, 0, 0, 1, 0, 0, 0, 1, 0] }]);
  let child = deep.node({ mesh: dm });
  for (let i = 0; i < 20000; i++) child = deep.node({ children: [child] });
  deep.root(child);
  assert.equal(decodeGlb(deep.build()).placements.length, 1);
});

test('compressed primitives refuse the file so the dialog takes the viewer geometry; line-only files have no faces', () => {
  const draco = singleTriangleGlb({ extensions: { KHR_draco_mesh_compression: { bufferView: 0, attributes: { POSITION: 0 } } } });
  fails(() => decodeGlb(draco.build()), 'Compressed GLB: using geometry decoded by the viewer.');
  const meshopt = singleTriangleGlb();
  meshopt.gltf.bufferViews[0].extensions = { EXT_meshopt_compression: { buffer: 0, byteLength: 36, byteStride: 12, count: 3, mode: 'ATTRIBUTES' } };
  fails(() => decodeGlb(meshopt.build()), 'Compressed GLB: using geometry decoded by the viewer.');
  for (const mode of [0, 1, 2, 3]) fails(() => decodeGlb(singleTriangleGlb({ mode }).build()), 'No triangle faces to export.');
  // The converter's edge lines beside triangles are skipped.
  const b = new GlbBuilder();
  b.root(b.node({ mesh: b.mesh([{ positions: [0, 0, 0, 1, 0, 0, 0, 1, 0] }, { positions: [0, 0, 0, 1, 0, 0], mode: 1 }]) }));
  assert.equal(decodeGlb(b.build()).geometries.length, 1);
});

test('material colours are converted from linear to sRGB bytes', () => {
  const cases = [
    ['no material', undefined, [128, 128, 128]],
    ['no factor', null, [128, 128, 128]],
    ['out of range factor', [1.2, -0.1, 0.5, 1], [255, 0, 188]],
    ['linear 0.2 grey', [0.2, 0.2, 0.2, 1], [124, 124, 124]],
    ['dark channel below the linear knee', [0.001, 0, 1, 1], [3, 0, 255]],
  ];
  for (const [name, factor, expected] of cases) {
    const b = new GlbBuilder();
    const material = factor === undefined ? undefined : b.material(factor ?? undefined);
    b.root(b.node({ mesh: b.mesh([{ positions: [0, 0, 0, 1, 0, 0, 0, 1, 0], material }]) }));
    assert.deepEqual(decodeGlb(b.build()).geometries[0].color, expected, name);
  }
});

test('the converter root matrix and the turn to the application frame give millimetres, Z up', () => {
  const IN = 25.4;
  const b = new GlbBuilder();
  const { positions, indices } = boxTriangles([0, 0, 0], [1, 1, 1]);
  const part = b.node({ mesh: b.mesh([{ positions, indices }]) });
  b.root(b.node({ matrix: [IN, 0, 0, 0, 0, 0, -IN, 0, 0, IN, 0, 0, 0, 0, 0, 1], children: [part] }));
  const m = decodeGlb(b.build());
  assert.ok(close(apply(m.placements[0].matrix, [1, 0, 0]), [25.4, 0, 0]));
  assert.ok(close(apply(m.placements[0].matrix, [0, 0, 1]), [0, 0, 25.4]));
  assert.ok(close(m.bounds, [0, 0, 0, 25.4, 25.4, 25.4]));
  // Corners: x outermost, then y, then z.
  assert.ok(close(m.placements[0].corners.slice(0, 6), [0, 0, 0, 0, 0, 25.4]));
  assert.ok(close(m.placements[0].corners.slice(21), [25.4, 25.4, 25.4]));
});

test('matrices: products are column-major, TRS composes in T x R x S order, a stored matrix wins', () => {
  const t = compose({ translation: [1, 2, 3], scale: [2, 3, 4] });
  assert.deepEqual(t, [2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1]);
  assert.deepEqual(multiply(IDENTITY, t), t);
  assert.deepEqual(compose({ matrix: TO_APP, translation: [9, 9, 9] }), [...TO_APP]);
  // TO_APP after a translation along file Y lifts the point along application Z.
  assert.deepEqual(multiply(TO_APP, compose({ translation: [0, 5, 0] })).slice(12), [0, 0, 5, 1]);
});

test('prepareModel checks every geometry and placement', () => {
  const model = (g = {}, p = {}) => ({
    geometries: [{ position: new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]), color: [1, 2, 3], ...g }],
    placements: [{ geometry: 0, matrix: [...IDENTITY], ...p }],
  });
  const cases = [
    ['empty positions', model({ position: [] }), 'Geometry is not made of complete triangles.'],
    ['positions not in threes', model({ position: [0, 0, 0, 1] }), 'Geometry is not made of complete triangles.'],
    ['corners not in threes', model({ index: [0, 1] }), 'Geometry is not made of complete triangles.'],
    ['a NaN coordinate', model({ position: [0, 0, 0, NaN, 0, 0, 0, 1, 0] }), 'Geometry has non-finite coordinates.'],
    ['an index past the vertices', model({ index: [0, 1, 3] }), 'Vertex index out of range.'],
    ['a fractional index', model({ index: [0, 1, 1.5] }), 'Vertex index out of range.'],
    ['a colour of two channels', model({ color: [1, 2] }), 'Invalid material colour.'],
    ['a colour past 255', model({ color: [1, 2, 256] }), 'Invalid material colour.'],
    ['a missing geometry', model({}, { geometry: 4 }), 'Invalid block matrix.'],
    ['a short matrix', model({}, { matrix: [1, 0, 0] }), 'Invalid block matrix.'],
    ['an infinite matrix entry', model({}, { matrix: [...IDENTITY.slice(0, 15), Infinity] }), 'Invalid block matrix.'],
    ['no placements', { geometries: model().geometries, placements: [] }, 'No triangle faces to export.'],
  ];
  for (const [name, m, message] of cases) fails(() => prepareModel(m), message, name);
  const ok = prepareModel(model({}, { matrix: [...IDENTITY.slice(0, 12), 10, 20, 30, 1] }));
  assert.deepEqual(ok.geometries[0].bounds, [0, 0, 0, 1, 1, 0]);
  assert.deepEqual(ok.bounds, [10, 20, 30, 11, 21, 30]);
});
