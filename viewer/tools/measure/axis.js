// Axis constraint of a distance's second point. Points are [x, y, z] arrays.
export const AXES = ['X', 'Y', 'Z'];

// The axis of the largest absolute component; ties go to X before Y before Z.
export function dominantAxis(delta) {
  let best = 0;
  for (let k = 1; k < 3; k++) if (Math.abs(delta[k]) > Math.abs(delta[best])) best = k;
  return AXES[best];
}

// One pointer position: `box` is the Axis box ('' = free), `lock` the Shift lock so far. Shift
// without a lock locks the dominant axis; no Shift releases it. The axis in force (box first)
// keeps the first point and takes only that coordinate from the picked one.
export function constrainPoint({ first, point, shift, lock, box }) {
  if (!first) return { point, lock: '', axis: box || '' };
  const nextLock = shift ? lock || dominantAxis([point[0] - first[0], point[1] - first[1], point[2] - first[2]]) : '';
  const axis = box || nextLock;
  if (!axis) return { point, lock: nextLock, axis: '' };
  const k = AXES.indexOf(axis);
  const out = first.slice();
  out[k] = point[k];
  return { point: out, lock: nextLock, axis };
}
