// A bounding-volume tree over spheres (x, y, z, r in a Float32Array), so that a ray meets the
// instances of a heavily instanced mesh without testing every one of them. Plain arrays: Node
// tests it against the brute-force answer.
const LEAF = 8;

// nodes: per node its box (6 floats) in `box`, and in `kids` either [first child, 0] for an
// inner node (children at first and first + 1) or [-1 - start, count] for a leaf over `order`.
export function buildSphereTree(s) {
  const n = s.length / 4;
  const order = new Uint32Array(n);
  for (let i = 0; i < n; i++) order[i] = i;
  const box = [], kids = [];
  const centre = (i, a) => s[4 * i + a];
  const make = (start, count) => {
    const node = kids.length / 2;
    kids.push(0, 0);
    let x0 = Infinity, y0 = Infinity, z0 = Infinity, x1 = -Infinity, y1 = -Infinity, z1 = -Infinity;
    for (let k = start; k < start + count; k++) {
      const i = order[k], r = s[4 * i + 3];
      x0 = Math.min(x0, s[4 * i] - r); y0 = Math.min(y0, s[4 * i + 1] - r); z0 = Math.min(z0, s[4 * i + 2] - r);
      x1 = Math.max(x1, s[4 * i] + r); y1 = Math.max(y1, s[4 * i + 1] + r); z1 = Math.max(z1, s[4 * i + 2] + r);
    }
    box.push(x0, y0, z0, x1, y1, z1);
    return node;
  };
  // Iterative, so the depth never depends on the stack: split at the median centre of the
  // longest side.
  const root = make(0, n);
  const todo = [[root, 0, n]];
  while (todo.length) {
    const [node, start, count] = todo.pop();
    if (count <= LEAF) { kids[2 * node] = -1 - start; kids[2 * node + 1] = count; continue; }
    const b = 6 * node;
    const ext = [box[b + 3] - box[b], box[b + 4] - box[b + 1], box[b + 5] - box[b + 2]];
    const axis = ext[0] >= ext[1] && ext[0] >= ext[2] ? 0 : ext[1] >= ext[2] ? 1 : 2;
    const half = count >> 1;
    selectNth(order, start, start + count - 1, start + half, (i) => centre(i, axis));
    const left = make(start, half);
    make(start + half, count - half);
    kids[2 * node] = left;
    kids[2 * node + 1] = 0;
    todo.push([left, start, half], [left + 1, start + half, count - half]);
  }
  return { box: Float64Array.from(box), kids: Int32Array.from(kids), order };
}

// Reorders a[lo..hi] so that a[k] holds the element of its rank, smaller keys before it and larger
// after (quickselect, middle pivot): linear time per node, so the whole build is n log n.
function selectNth(a, lo, hi, k, key) {
  while (hi > lo) {
    const pivot = key(a[(lo + hi) >> 1]);
    let i = lo, j = hi;
    while (i <= j) {
      while (key(a[i]) < pivot) i++;
      while (key(a[j]) > pivot) j--;
      if (i <= j) { const x = a[i]; a[i] = a[j]; a[j] = x; i++; j--; }
    }
    if (k <= j) hi = j; else if (k >= i) lo = i; else return;
  }
}

// Entry distances [t, instance] of every sphere the ray (unit direction) meets within [0, tmax].
export function raySpheres(tree, s, o, d, tmax) {
  const out = [];
  const { box, kids, order } = tree;
  const inv = [1 / d[0], 1 / d[1], 1 / d[2]];
  const stack = [0];
  while (stack.length) {
    const node = stack.pop(), b = 6 * node;
    let t0 = 0, t1 = tmax;
    for (let a = 0; a < 3; a++) {
      let ta = (box[b + a] - o[a]) * inv[a], tb = (box[b + 3 + a] - o[a]) * inv[a];
      if (ta > tb) { const x = ta; ta = tb; tb = x; }
      // A zero direction gives NaN for a slab the origin lies on: that slab limits nothing.
      if (ta > t0) t0 = ta;
      if (tb < t1) t1 = tb;
      if (t0 > t1) break;
    }
    if (t0 > t1) continue;
    const k = kids[2 * node];
    if (k >= 0) { stack.push(k, k + 1); continue; }
    for (let j = -1 - k, end = j + kids[2 * node + 1]; j < end; j++) {
      const i = order[j];
      const ox = s[4 * i] - o[0], oy = s[4 * i + 1] - o[1], oz = s[4 * i + 2] - o[2], r = s[4 * i + 3];
      const tca = ox * d[0] + oy * d[1] + oz * d[2];
      const d2 = ox * ox + oy * oy + oz * oz - tca * tca;
      if (d2 > r * r) continue;
      const thc = Math.sqrt(r * r - d2);
      if (tca + thc < 0) continue;
      const t = Math.max(0, tca - thc);
      if (t <= tmax) out.push([t, i]);
    }
  }
  return out;
}
