// The IFC viewer's pure logic as tables: batch plan, merged copies, tree order, visibility and
// hit lookup, navigation thinning, property rows.
import test from 'node:test';
import assert from 'node:assert/strict';
import { planBatches, planChunks, planChunkMeshes, classColour, isTransparent, chunkMaterial } from '../ifc-plan.js';
import { splitVertices, weldMap, mergeCopies, normalMatrix } from '../ifc-merge.js';
import { storeyTree, storeyIds } from '../ifc-tree.js';
import { rebuildIndex, rangeOfVertex, hitObjectId } from '../ifc-visibility.js';
import { keepPart, projectedRadius, partSphere, thinningApplies } from '../ifc-thin.js';
import { propertyRow, kindOfMember, kindOfValue, unitText, modelUnits, rowText } from '../ifc-props.js';

const placement = (cls, geometry, w = 1, id = 0) => ({ id, class: cls, geometry, color: { x: 1, y: 1, z: 1, w }, matrix: [] });

test('class colours and the transparency rule match the schema case', () => {
  const cases = [['IfcWallStandardCase', 0xd8c6aa], ['IfcSlab', 0xa1afb8], ['IfcRoof', 0xa1afb8], ['IfcDoor', 0xb77b46],
    ['IfcWindow', 0x78bddd], ['IfcPlate', 0x78bddd], ['IfcColumn', 0xb4afb5], ['IfcBeam', 0xbfc7ba],
    ['IFCWALL', 0xbfc7ba], ['IfcCurtainWall', 0xd8c6aa], ['IfcSlabWindow', 0xa1afb8]];
  assert.deepEqual(cases.map(([c]) => classColour(c)), cases.map(([, v]) => v));
  const tr = [[placement('IfcWindow', 1), true], [placement('IfcWall', 1, 0.89), true], [placement('IfcWall', 1, 0.9), false],
    [placement('IFCWINDOW', 1), false], [placement('IfcDoor', 1, 1), false]];
  assert.deepEqual(tr.map(([p]) => isTransparent(p)), tr.map(([, v]) => v));
});

test('batches by class and transparency in order of first occurrence, chunks of 1024, merged from 1000', () => {
  const ps = [placement('IfcWall', 1), placement('IfcDoor', 2), placement('IfcWall', 1, 0.5), placement('IfcWall', 3), placement('IfcWindow', 4)];
  assert.deepEqual(planBatches(ps).map((b) => [b.class, b.transparent, b.placements]),
    [['IfcWall', false, [0, 3]], ['IfcDoor', false, [1]], ['IfcWall', true, [2]], ['IfcWindow', true, [4]]]);
  const sized = (n) => planChunks(planBatches(Array.from({ length: n }, () => placement('IfcWall', 1))))
    .map((c) => [c.placements.length, c.merged]);
  const cases = [[999, [[999, false]]], [1000, [[1000, true]]], [1024, [[1024, true]]], [1025, [[1024, true], [1, true]]],
    [2100, [[1024, true], [1024, true], [52, true]]]];
  for (const [n, want] of cases) assert.deepEqual(sized(n), want, String(n));
});

test('within a chunk a repeated geometry is instanced unless the chunk is merged', () => {
  // 999 walls of 10 shared geometries: ten instanced meshes; the 1000th wall merges all.
  const walls = (n) => Array.from({ length: n }, (_, i) => placement('IfcWall', i % 10));
  const plan = (ps) => planChunks(planBatches(ps)).map((c) => planChunkMeshes(c, ps));
  const [small] = plan(walls(999));
  assert.equal(small.instanced.length, 10);
  assert.equal(small.copies.length, 0);
  assert.deepEqual(small.instanced[3].placements.slice(0, 3), [3, 13, 23]);
  const [big] = plan(walls(1000));
  assert.deepEqual([big.instanced.length, big.copies.length], [0, 1000]);
  // A geometry used once stays a copy beside the instanced ones.
  const mixed = [placement('IfcDoor', 7), placement('IfcDoor', 8), placement('IfcDoor', 7)];
  const [m] = plan(mixed);
  assert.deepEqual(m.instanced, [{ geometry: 7, placements: [0, 2] }]);
  assert.deepEqual(m.copies, [1]);
  assert.deepEqual(chunkMaterial({ class: 'IfcWindow', transparent: true }, 10001), { unlit: true, colour: 0x78bddd, transparent: true, opacity: 0.4 });
  assert.deepEqual(chunkMaterial({ class: 'IfcWall', transparent: false }, 10000), { unlit: false, colour: 0xd8c6aa, transparent: false, opacity: 1 });
});

// A unit square of two triangles with split corners (four positions, six vertices).
const square = () => {
  const v = [];
  for (const [x, y] of [[0, 0], [1, 0], [1, 1], [0, 0], [1, 1], [0, 1]]) v.push(x, y, 0, 0, 0, 1);
  return { ...splitVertices(Float32Array.from(v)), index: Uint32Array.from([0, 1, 2, 3, 4, 5]) };
};
const move = (x, y, z) => [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1];

test('merged copies: placed by their matrices, welded within a copy, never across copies', () => {
  const g = square();
  assert.deepEqual(Array.from(weldMap(g.positions).remap), [0, 1, 2, 0, 2, 3]);
  // Two copies at the same place: welding must not join them.
  const copies = [{ geometry: g, matrix: move(0, 0, 0), id: 11 }, { geometry: g, matrix: move(0, 0, 0), id: 12 }];
  const welded = mergeCopies(copies, { normals: false, weld: true });
  assert.equal(welded.positions.length / 3, 8);
  assert.equal(welded.normals, null);
  assert.deepEqual(Array.from(welded.index), [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]);
  assert.deepEqual(welded.ranges, [{ start: 0, count: 6, id: 11 }, { start: 6, count: 6, id: 12 }]);
  const lit = mergeCopies([{ geometry: g, matrix: move(5, 0, 2), id: 1 }], { normals: true, weld: false });
  assert.equal(lit.positions.length / 3, 6);
  assert.deepEqual(Array.from(lit.positions.slice(3, 6)), [6, 0, 2]);
  // A placement turned 90 degrees about X turns the normal from +Z to -Y.
  const turned = mergeCopies([{ geometry: g, matrix: [1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1], id: 1 }], { normals: true });
  assert.deepEqual(Array.from(turned.normals.slice(0, 3)).map((v) => Math.round(v)), [0, -1, 0]);
  // Normals of a scaled placement stay perpendicular: inverse transpose.
  const nm = normalMatrix([2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
  assert.deepEqual(nm.map((v) => +v.toFixed(3)), [0.5, 0, 0, 0, 1, 0, 0, 0, 1]);
  assert.equal(normalMatrix([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1]), null);
});

test('tree order: elevation ascending, storeys without elevation after, Unassigned last; classes in order of first occurrence', () => {
  const o = (id, storeyId, storey, storeyElevation, cls) => ({ id, storeyId, storey, storeyElevation, class: cls });
  const objects = [o(1, 0, 'Unassigned', null, 'IfcColumn'), o(2, 30, 'Attic', null, 'IfcWindow'), o(3, 10, 'First', 3, 'IfcSlab'),
    o(4, 20, 'Ground', 0, 'IfcWall'), o(5, 20, 'Ground', 0, 'IfcDoor'), o(6, 20, 'Ground', 0, 'IfcWall'), o(7, 25, 'Roof', null, 'IfcSlab'),
    o(8, 15, 'Mezzanine', 3, 'IfcSlab')];
  const tree = storeyTree(objects);
  assert.deepEqual(tree.map((s) => s.name), ['Ground', 'First', 'Mezzanine', 'Roof', 'Attic', 'Unassigned']);
  assert.deepEqual(tree[0].classes, [{ class: 'IfcWall', ids: [4, 6] }, { class: 'IfcDoor', ids: [5] }]);
  assert.deepEqual(storeyIds(tree[0]), [4, 6, 5]);
  assert.deepEqual(storeyTree([]), []);
});

test('hide, isolate, show rebuild the index from the visible ranges in range order', () => {
  const original = Uint32Array.from([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
  const ranges = [{ start: 0, count: 3, id: 1 }, { start: 3, count: 6, id: 2 }, { start: 9, count: 3, id: 1 }];
  const out = new Uint32Array(12);
  const cases = [[[], 12, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]], [[2], 6, [0, 1, 2, 9, 10, 11]], [[1], 6, [3, 4, 5, 6, 7, 8]], [[1, 2], 0, []]];
  for (const [hidden, n, want] of cases) {
    const h = new Set(hidden);
    const got = rebuildIndex(original, ranges, (id) => h.has(id), out);
    assert.equal(got, n);
    assert.deepEqual(Array.from(out.subarray(0, n)), want);
  }
});

test('a hit maps to its instance, or to the first range whose index part holds the first corner', () => {
  const original = Uint32Array.from([0, 1, 2, 2, 1, 3, 4, 5, 6]);
  const ranges = [{ start: 0, count: 6, id: 7 }, { start: 6, count: 3, id: 8 }];
  const merged = { ifcRanges: ranges, originalIndex: original };
  const cases = [[{ face: { a: 3 } }, merged, 7], [{ face: { a: 5 } }, merged, 8], [{ face: { a: 9 } }, merged, null],
    [{ instanceId: 1 }, { ifcIds: [40, 41] }, 41], [{ instanceId: 5 }, { ifcIds: [40] }, null], [{}, { ifcIds: [40] }, null],
    [null, merged, null], [{ face: { a: 0 } }, {}, null]];
  for (const [hit, data, want] of cases) assert.equal(hitObjectId(hit, data), want, JSON.stringify(hit));
  assert.equal(rangeOfVertex(original, ranges, 4).id, 8);
});

test('navigation thinning keeps parts in view, above 1.25 px, and one small part per 12 px cell and class', () => {
  const view = { perspective: true, fov: 90, near: 0.1, height: 1000, zoom: 1, top: 1, bottom: -1 };
  // At fov 90 the radius in pixels is r * height / (2 * (depth - r)).
  assert.equal(+projectedRadius(1, 11, view).toFixed(9), 50);
  assert.equal(projectedRadius(1, 0.5, view), 1 / 0.1 * 500);
  assert.equal(projectedRadius(0.5, 0, { ...view, perspective: false, zoom: 2, top: 5, bottom: -5 }), 100);
  const part = (r, ndcX = 0, ndcY = 0, cls = 'IfcWall', inFrustum = true) => ({ inFrustum, depth: 101, r, ndcX, ndcY, cls });
  const cases = [
    ['outside the frustum', [part(50, 0, 0, 'IfcWall', false)], [false]],
    ['below 1.25 px', [part(0.2)], [false]],
    ['just above 1.25 px', [part(0.26)], [true]],
    ['just below 1.25 px', [part(0.248)], [false]],
    ['two small in one cell', [part(1), part(1, 0.01)], [true, false]],
    ['two small in neighbouring cells', [part(1), part(1, 0.03)], [true, true]],
    ['small of another class in the cell', [part(1), part(1, 0, 0, 'IfcSlab')], [true, true]],
    ['large after small keeps its place', [part(1), part(10)], [true, true]],
    ['small after large is dropped', [part(10), part(1)], [true, false]],
  ];
  for (const [name, parts, want] of cases) {
    const cells = new Set();
    assert.deepEqual(parts.map((p) => keepPart(p, view, cells)), want, name);
  }
  const s = partSphere(Float32Array.from([0, 0, 0, 2, 0, 0, 9, 9, 9]), Uint32Array.from([0, 1, 0]), 0, 3);
  assert.deepEqual(s, { x: 1, y: 0, z: 0, r: 1 });
  assert.deepEqual([[5000, 1e6], [5001, 0], [0, 1000001]].map(([o, t]) => thinningApplies(o, t)), [false, true, true]);
});

test('property rows: value member, kind from the member, the value type or the row name, own unit first', () => {
  const units = modelUnits([{ Units: [{ UnitType: { value: 'LENGTHUNIT' }, Prefix: { value: 'MILLI' }, Name: { value: 'METRE' } },
    { UnitType: { value: 'AREAUNIT' }, Prefix: null, Name: { value: 'SQUARE_METRE' } },
    { UnitType: { value: 'MASSUNIT' }, Prefix: { value: 'KILO' }, Name: { value: 'GRAM' } },
    { UnitType: { value: 'USERDEFINED' }, Elements: [] }] }]);
  assert.deepEqual(units, { LENGTHUNIT: 'MILLI METRE', AREAUNIT: 'SQUARE_METRE', MASSUNIT: 'KILO GRAM', USERDEFINED: '' });
  const v = (name, value) => ({ name, value, type: 4 });
  const cases = [
    [{ Name: { value: 'Width' }, NominalValue: v('IFCREAL', 2) }, { name: 'Width', value: 2, unit: 'MILLI METRE' }],
    [{ Name: { value: 'Span' }, NominalValue: v('IFCPOSITIVELENGTHMEASURE', 3) }, { name: 'Span', value: 3, unit: 'MILLI METRE' }],
    [{ Name: { value: 'Span' }, NominalValue: { value: 3, constructor: { name: 'IfcLengthMeasure' } } }, { name: 'Span', value: 3, unit: 'MILLI METRE' }],
    [{ Name: { value: 'Label' }, NominalValue: v('IFCLABEL', 'x') }, { name: 'Label', value: 'x', unit: '' }],
    [{ Name: { value: 'GrossArea' }, AreaValue: v('IFCAREAMEASURE', 4) }, { name: 'GrossArea', value: 4, unit: 'SQUARE_METRE' }],
    [{ Name: { value: 'Mass' }, WeightValue: v('IFCMASSMEASURE', 9) }, { name: 'Mass', value: 9, unit: 'KILO GRAM' }],
    [{ Name: { value: 'Count' }, CountValue: v('IFCCOUNTMEASURE', 9) }, { name: 'Count', value: 9, unit: '' }],
    [{ Name: { value: 'Load' }, NominalValue: v('IFCREAL', 5), Unit: { Prefix: { value: 'KILO' }, Name: { value: 'NEWTON' } } },
      { name: 'Load', value: 5, unit: 'KILO NEWTON' }],
    [{ Name: { value: 'Empty' }, NominalValue: null }, { name: 'Empty', value: '', unit: '' }],
  ];
  for (const [p, want] of cases) assert.deepEqual(propertyRow(p, units), want, p.Name.value);
  assert.deepEqual(['LengthValue', 'AreaValue', 'VolumeValue', 'WeightValue', 'NominalValue', 'DepthValue'].map(kindOfMember),
    ['LENGTHUNIT', 'AREAUNIT', 'VOLUMEUNIT', 'MASSUNIT', '', 'LENGTHUNIT']);
  assert.equal(kindOfValue(v('IFCVOLUMEMEASURE', 1), 'x'), 'VOLUMEUNIT');
  assert.equal(unitText({ Name: { value: 'METRE' }, Prefix: null }), 'METRE');
  assert.equal(unitText({ Elements: [] }), '');
  assert.deepEqual([{ value: 2.5, unit: 'MILLI METRE' }, { value: true, unit: '' }, { value: '', unit: '' }].map(rowText),
    ['2.5 MILLI METRE', 'true', '']);
});
