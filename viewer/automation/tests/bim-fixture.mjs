// A model whose index file gives the BIM self-test something to find: four floor slabs of one
// definition (slot 3072, which has a GUID) stacked 3048 mm apart under a building node, and a core
// whose stair has a step of its own (a node with a placement, two children, and a child with
// children). Inches, Z up; written by the page tests' fixture writer.
import { writeModel, boxMesh } from '../../tests/fixtures.mjs';

export const GUID = '0123456789abcdef0123456789abcdef';

export function writeBimModel(dir, name) {
  const floors = [0, 1, 2, 3].map((k) => [0, 0, k * 120]);
  return writeModel(dir, name, {
    materials: [[0.7, 0.7, 0.7], [0.5, 0.3, 0.2]],
    instanced: [{ mesh: boxMesh([0, 0, 0], [200, 100, 8]), name: 'Floor', layer: 'Slabs', translations: floors }],
    batched: [
      { mesh: boxMesh([0, 0, 0], [40, 40, 400]), at: [80, 30, 0], name: 'Core', layer: 'Core', material: 1 },
      { mesh: boxMesh([0, 0, 0], [20, 40, 200]), at: [90, 30, 0], name: 'Stair', layer: 'Core', material: 1 },
      { mesh: boxMesh([0, 0, 0], [20, 10, 10]), at: [90, 30, 0], name: 'Step', layer: 'Core', material: 1 },
      { mesh: boxMesh([0, 0, 0], [10, 10, 400]), at: [110, 60, 0], name: 'Lift', layer: 'Core', material: 1 },
    ],
    indexPatch(index) {
      const IN = 25.4;
      const defs = { Floor: 3072, Core: 200, Stair: 201, Step: 202, Lift: 203 };
      for (const p of index.placements) p[0] = defs[p[1]];
      index.definitions = [{ i: 0, name: 'root' }, ...Object.entries(defs).map(([n, i]) => ({ i, name: n + 'Def' }))];
      index.defGuid = { 3072: GUID };
      index.nodes = [
        [-1, -1, 0, 0, 'Building', ''],
        ...floors.map((f, k) => [0, k, 3072, f[2] * IN, 'Floor', 'Slabs']),
        [0, 4, 200, 0, 'Core', 'Core'],
        [5, 5, 201, 0, 'Stair', 'Core'],
        [6, 6, 202, 0, 'Step', 'Core'],
        [5, 7, 203, 0, 'Lift', 'Core'],
      ];
    },
  });
}
