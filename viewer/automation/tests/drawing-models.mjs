// Models for the drawing operations' tests (inches, Z up): a floor and two posts with edges, and
// a small building of boxes in columns on a 1 m grid that the elevations plan as one block.
import { writeModel, boxMesh } from '../../tests/fixtures.mjs';

export const writePosts = (dir) => writeModel(dir, 'posts', {
  edges: true,
  batched: [
    { mesh: boxMesh([0, 0, 0], [100, 100, 2]), at: [0, 0, 0], name: 'Floor', layer: 'Slabs' },
    { mesh: boxMesh([0, 0, 0], [4, 4, 40]), at: [10, 10, 0], name: 'Post', layer: 'Posts' },
    { mesh: boxMesh([0, 0, 0], [4, 4, 40]), at: [80, 80, 0], name: 'Post', layer: 'Posts' },
  ],
});

export function writeBlock(dir) {
  const translations = [];
  for (let i = 0; i < 8; i++) for (let j = 0; j < 5; j++) for (let k = 0; k < 3; k++) translations.push([i * 40, j * 40, k * 20]);
  return writeModel(dir, 'block', { materials: [[0.6, 0.3, 0.2]], instanced: [{ mesh: boxMesh([0, 0, 0], [20, 20, 20]), translations }] });
}
