// node --test: connected parts of a triangle mesh, the parts a split keeps, and a part's own
// geometry.
import test from 'node:test';
import assert from 'node:assert/strict';
import { connectedParts, keptParts, partGeometry } from '../tools/mesh-parts.js';

// Unshared vertices per triangle (as flat-shaded meshes store them): quads of two triangles.
function quads(list) {
  const pos = [], idx = [];
  for (const [x, y] of list) {
    for (const [a, b] of [[[0, 0], [1, 0]], [[1, 0], [1, 1]]]) {
      const tri = [[x, y], [x + a[0], y + a[1]], [x + b[0], y + b[1]]];
      for (const [px, py] of tri) { idx.push(pos.length / 3); pos.push(px, py, 0); }
    }
  }
  return { positions: Float32Array.from(pos), index: Uint32Array.from(idx) };
}

test('triangles sharing a position after rounding to thousandths form one part, in order of first triangle', () => {
  const m = quads([[10, 0], [0, 0], [1, 0], [30, 0]]);
  // The last quad's corner is 0.0004 away from the first quad's: it rounds to the same point.
  m.positions[m.positions.length - 3] = 11.0004;
  m.positions[m.positions.length - 2] = 1;
  const { partOf, sizes } = connectedParts(m.positions, m.index);
  assert.deepEqual(Array.from(partOf), [0, 0, 1, 1, 1, 1, 0, 0]);
  assert.deepEqual(sizes, [4, 4]);
});

test('a split keeps parts of at least 10 triangles and the first largest part', () => {
  const cases = [
    [[500, 40, 3], [0, 1]],
    [[3, 500, 40], [1, 2]],
    [[4, 6, 6], [1]],
    [[9], [0]],
    [[10, 10, 2], [0, 1]],
  ];
  for (const [sizes, kept] of cases) assert.deepEqual(keptParts(sizes), kept, JSON.stringify(sizes));
});

test('a part geometry copies every attribute and renumbers vertices in order of first use', () => {
  const attributes = {
    position: { array: Float32Array.from([0, 0, 0, 1, 0, 0, 1, 1, 0, 5, 5, 5, 0, 1, 0]), itemSize: 3 },
    uv: { array: Float32Array.from([0, 0, 1, 0, 1, 1, 9, 9, 0, 1]), itemSize: 2 },
  };
  const index = Uint32Array.from([3, 3, 3, 4, 2, 0, 0, 1, 2]);
  const g = partGeometry(attributes, index, Int32Array.from([1, 0, 0]), 0);
  assert.deepEqual(Array.from(g.index), [0, 1, 2, 2, 3, 1]);
  assert.deepEqual(Array.from(g.attributes.position), [0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0]);
  assert.deepEqual(Array.from(g.attributes.uv), [0, 1, 1, 1, 0, 0, 1, 0]);
  assert.ok(g.attributes.uv instanceof Float32Array);
});
