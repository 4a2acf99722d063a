// The IFC worker's work with web-ifc's Node entry, on files written by our IFC fixture writer and
// read through a file-backed byte source, as the page's worker reads a browser file.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { serveRequest, schemaCaseName, storeyOf, ownedCopy, HEADER_ERROR, OPEN_ERROR } from '../ifc-read.js';
import { writeIfc, houseModel, ifcText } from '../../tests/ifc-fixtures.mjs';
import { tmpDir, rmDir } from '../../tests/common.mjs';

const W = createRequire(import.meta.url)('web-ifc');

// Reads byte ranges of a file on disk on demand; counts the reads.
function fileSource(file) {
  const fd = fs.openSync(file, 'r');
  const size = fs.fstatSync(fd).size;
  const src = {
    size, reads: 0,
    read(offset, length) {
      src.reads++;
      const n = Math.max(0, Math.min(length, size - offset));
      const buf = Buffer.alloc(n);
      if (n) fs.readSync(fd, buf, 0, n, offset);
      return new Uint8Array(buf.buffer, buf.byteOffset, n);
    },
    close: () => fs.closeSync(fd),
  };
  return src;
}

// Serves one request like the worker; answers every posted message with its transfer list.
async function serve(file, request = {}, wrapApi) {
  const source = fileSource(file);
  const posted = [];
  const Wrapped = wrapApi ? { ...W, IfcAPI: function IfcAPI() { return wrapApi(new W.IfcAPI()); } } : W;
  try {
    await serveRequest(request, { W: Wrapped, source, post: (message, transfer) => posted.push({ message, transfer }) });
  } finally { source.close(); }
  return posted;
}

let dir, house, houseIds;
before(() => {
  dir = tmpDir('ifc-worker');
  const d = houseModel();
  house = writeIfc(dir, 'house', d);
  houseIds = d.ids;
});
after(() => rmDir(dir));

test('a file whose first 256 bytes lack the STEP mark is refused before web-ifc opens it', async () => {
  const cases = [
    ['zip.ifc', Buffer.concat([Buffer.from('PK\x03\x04'), Buffer.alloc(400, 1)]), HEADER_ERROR],
    ['empty.ifc', Buffer.alloc(0), HEADER_ERROR],
    ['late.ifc', Buffer.from(' '.repeat(300) + 'ISO-10303-21;\n'), HEADER_ERROR],
    ['schema.ifc', Buffer.from(ifcText({ name: 'x', schema: 'IFC9' })), OPEN_ERROR],
  ];
  for (const [name, bytes, want] of cases) {
    fs.writeFileSync(`${dir}/${name}`, bytes);
    const posted = await serve(`${dir}/${name}`);
    assert.deepEqual(posted.map((p) => p.message), [{ action: 'error', error: want }], name);
  }
});

test('geometry: objects with storeys through containment and aggregation, schema-case classes, one fetch per geometry', async () => {
  const fetched = [];
  const posted = await serve(house, { file: 'f' }, (api) => {
    const get = api.GetGeometry.bind(api);
    api.GetGeometry = (m, id) => { fetched.push(id); return get(m, id); };
    return api;
  });
  assert.deepEqual(posted.slice(0, -1).map((p) => p.message), [{ action: 'progress', percent: 10 }]);
  const { message: r, transfer } = posted.at(-1);
  assert.equal(r.action, 'geometry');
  assert.equal(r.closed, true);
  assert.ok(Math.abs(r.sentAt - Date.now()) < 60000);
  const byName = Object.fromEntries(r.objects.map((o) => [o.name, o]));
  const row = (n) => { const o = byName[n]; return [o.class, o.storey, o.storeyElevation, o.storeyId > 0]; };
  assert.deepEqual(
    ['Wall South', 'Floor slab', 'Door 1', 'Door 3', 'Window <b>1</b>', 'Window 2', 'Loose column'].map(row),
    [['IfcWallStandardCase', 'Ground floor', 0, true], ['IfcSlab', 'First floor', 3000, true],
      ['IfcDoor', 'Ground floor', 0, true], ['IfcDoor', 'First floor', 3000, true], ['IfcWindow', 'First floor', 3000, true],
      ['IfcWindow', 'Attic', null, true], ['IfcColumn', 'Unassigned', null, false]]);
  assert.equal(byName['Loose column'].storeyId, 0);
  assert.equal(byName['Door 1'].storeyId, byName['Door 2'].storeyId);
  assert.deepEqual(r.objects.map((o) => o.id).sort((a, b) => a - b), [...houseIds].sort((a, b) => a - b));
  assert.ok(r.objects.every((o) => /^[0-9A-Za-z_$]{22}$/.test(o.globalId)));

  // Three doors of one type: one geometry, three placements.
  const doors = r.placements.filter((p) => p.class === 'IfcDoor');
  assert.equal(doors.length, 3);
  assert.equal(new Set(doors.map((p) => p.geometry)).size, 1);
  assert.equal(r.geometry.length, 7);
  assert.deepEqual([...fetched].sort(), r.geometry.map((g) => g.id).sort());
  assert.equal(new Set(fetched).size, fetched.length);

  // Placements: Y-up metres; Door 2 sits 2 m along x from Door 1, Door 3 3.2 m up and 3.8 m back.
  const at = (n) => r.placements.find((p) => p.id === byName[n].id).matrix.slice(12, 15);
  const d = (a, b) => at(a).map((v, i) => +(v - at(b)[i]).toFixed(6));
  assert.deepEqual(d('Door 2', 'Door 1'), [2, 0, 0]);
  assert.deepEqual(d('Door 3', 'Door 1'), [0, 3.2, -3.8]);
  assert.ok(r.placements.every((p) => p.matrix.length === 16 && p.matrix[15] === 1));
  const colour = (n) => Object.values(r.placements.find((p) => p.id === byName[n].id).color).map((v) => +v.toFixed(3));
  assert.deepEqual(colour('Door 1'), [0.55, 0.35, 0.2, 1]);
  assert.deepEqual(colour('Window 2'), [0.5, 0.7, 0.9, 0.4]);

  // The door's geometry: six floats per vertex; placed by its matrix it is 0.9 x 2.1 x 0.1 m, Y up.
  const door = r.geometry.find((g) => g.id === doors[0].geometry);
  const m = doors[0].matrix;
  const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
  for (let v = 0; v < door.vertices.length; v += 6) {
    const [x, y, z] = door.vertices.subarray(v, v + 3);
    for (let a = 0; a < 3; a++) {
      const w = m[a] * x + m[4 + a] * y + m[8 + a] * z + m[12 + a];
      lo[a] = Math.min(lo[a], w); hi[a] = Math.max(hi[a], w);
    }
  }
  assert.deepEqual(hi.map((h, a) => +(h - lo[a]).toFixed(4)), [0.9, 2.1, 0.1]);
  assert.ok(door.index.every((i) => i < door.vertices.length / 6));

  // Every buffer is its own, exactly sized, and in the transfer list.
  assert.equal(transfer.length, 14);
  assert.equal(new Set(transfer).size, 14);
  for (const g of r.geometry) {
    assert.ok(g.vertices instanceof Float32Array && g.index instanceof Uint32Array);
    assert.equal(g.vertices.byteLength, g.vertices.buffer.byteLength);
    assert.ok(transfer.includes(g.vertices.buffer) && transfer.includes(g.index.buffer));
  }
});

test('properties: own and type property sets, quantity sets, rows with units', async () => {
  const [wall, door] = [houseIds[0], houseIds[3]];
  const [{ message: w }] = await serve(house, { action: 'properties', file: 'f', id: wall });
  assert.equal(w.action, 'properties');
  assert.equal(w.id, wall);
  assert.equal(w.name, 'Wall South');
  assert.equal(w.type, '');
  assert.equal(w.closed, true);
  assert.deepEqual(w.groups, [
    { name: 'Pset_WallCommon', rows: [{ name: 'IsExternal', value: true, unit: '' }, { name: 'Height', value: 2.5, unit: 'MILLI METRE' },
      { name: 'FireRating', value: 'REI 60', unit: '' }, { name: 'Load', value: 5, unit: 'KILO NEWTON' }] },
    { name: 'Qto_WallBaseQuantities', rows: [{ name: 'Length', value: 4000, unit: 'MILLI METRE' },
      { name: 'NetSideArea', value: 10.5, unit: 'SQUARE_METRE' }, { name: 'NetVolume', value: 2.1, unit: 'CUBIC_METRE' }] },
  ]);
  const [{ message: dr }] = await serve(house, { action: 'properties', file: 'f', id: String(door) });
  assert.equal(dr.name, 'Door 1');
  assert.equal(dr.type, 'Door 90x210');
  assert.deepEqual(dr.groups, [{ name: 'Pset_DoorCommon', rows: [{ name: 'Reference', value: 'D90', unit: '' }] }]);
});

// A stand-in for web-ifc that streams `n` products without geometry: progress is the worker's.
function countingApi(n) {
  const none = { size: () => 0, get: () => 0 };
  return {
    IfcAPI: function IfcAPI() {
      return {
        Init: async () => {}, SetWasmPath() {}, CloseModel() {},
        OpenModelFromCallback: () => 0,
        GetLineIDsWithType: () => none,
        GetLine: (m, id) => ({ type: 7, Name: { value: 'P' + id } }),
        GetNameFromTypeCode: () => 'IFCBUILDINGELEMENTPROXY',
        StreamAllMeshes(m, cb) { for (let i = 1; i <= n; i++) cb({ expressID: i, geometries: none }); },
      };
    },
    IFC4: { IfcBuildingElementProxy: class {} },
  };
}

test('progress is 10 after opening, then 15 + n/100 every 100 objects, at most 85', async () => {
  const cases = [[99, [10]], [250, [10, 16, 17]], [7300, null]];
  const bytes = Buffer.from('ISO-10303-21;\n');
  const source = { size: bytes.length, read: (o, n) => bytes.subarray(o, o + n) };
  for (const [n, want] of cases) {
    const posted = [];
    await serveRequest({}, { W: countingApi(n), source, post: (m) => posted.push(m) });
    const got = posted.filter((m) => m.action === 'progress').map((m) => m.percent);
    if (want) assert.deepEqual(got, want, String(n));
    else {
      assert.equal(got.length, 74);
      assert.deepEqual(got.slice(68), [83, 84, 85, 85, 85, 85]);
    }
    assert.equal(posted.at(-1).objects.length, n);
    assert.equal(posted.at(-1).objects[0].class, 'IfcBuildingElementProxy');
  }
});

test('class names reach the page in the schema case; storeys are found up the aggregation chain', () => {
  const known = new Map([['IFCWALLSTANDARDCASE', 'IfcWallStandardCase'], ['IFCWINDOW', 'IfcWindow']]);
  assert.deepEqual(['IFCWALLSTANDARDCASE', 'IfcWindow', 'IFCWINDOW', 'IFCUNKNOWNTHING', ''].map((n) => schemaCaseName(n, known)),
    ['IfcWallStandardCase', 'IfcWindow', 'IfcWindow', 'IFCUNKNOWNTHING', '']);
  const s = { containedIn: new Map([[1, 10], [2, 20], [3, 30], [4, 40]]), partOf: new Map([[10, 100], [20, 21], [21, 20], [40, 41]]),
    storeys: new Map([[100, {}], [30, {}]]) };
  // space -> storey; a cycle without a storey; directly in a storey; a chain without a storey; in nothing.
  assert.deepEqual([1, 2, 3, 4, 5].map((id) => storeyOf(id, s)), [100, 0, 30, 0, 0]);
});

test('arrays that are views into WASM memory are copied; arrays that own their bytes are kept', () => {
  const heap = new Float32Array(64);
  const view = heap.subarray(8, 20);
  const copy = ownedCopy(view, Float32Array, heap.buffer);
  assert.notEqual(copy.buffer, heap.buffer);
  assert.equal(copy.byteLength, copy.buffer.byteLength);
  const own = new Float32Array(12);
  assert.equal(ownedCopy(own, Float32Array, heap.buffer), own);
  assert.notEqual(ownedCopy(heap, Float32Array, heap.buffer).buffer, heap.buffer);
});

test('a storey without a name is named by its id; an elevation that is not a number is null', async () => {
  const file = writeIfc(dir, 'odd', { storeys: [{ key: 'a', name: null, elevation: "'abc'" }, { key: 'b', name: 'B', elevation: 2.5 }],
    elements: [{ class: 'IfcSlab', name: null, in: 'a', size: [1, 1, 0.2] }, { class: 'IfcSlab', name: 'S', in: 'b', size: [1, 1, 0.2] }] });
  const r = (await serve(file)).at(-1).message;
  const [a, b] = r.objects.sort((x, y) => x.id - y.id);
  assert.deepEqual([a.storey, a.storeyElevation, a.name], ['Storey #' + a.storeyId, null, '#' + a.id]);
  assert.deepEqual([b.storey, b.storeyElevation, b.name], ['B', 2.5, 'S']);
});
