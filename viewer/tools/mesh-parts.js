// Connected parts of a triangle mesh, for splitting fused geometry into separate objects. Pure
// functions over typed arrays: no 3D library, no page.

// Two triangles belong to one part when they share a vertex position; coordinates are compared
// after rounding them times 1000 to whole numbers, so the unshared vertices of one surface (one
// copy per face for flat normals) still join. Answers {partOf, sizes}: the part number of every
// triangle of `index`, parts numbered in the order of their first triangle.
export function connectedParts(positions, index) {
  const triCount = Math.floor(index.length / 3);
  const keyOf = new Map();
  const vertexKey = new Map();
  const keyId = (v) => {
    let id = vertexKey.get(v);
    if (id !== undefined) return id;
    const k = Math.round(positions[v * 3] * 1000) + ',' + Math.round(positions[v * 3 + 1] * 1000) + ',' +
      Math.round(positions[v * 3 + 2] * 1000);
    id = keyOf.get(k);
    if (id === undefined) { id = keyOf.size; keyOf.set(k, id); }
    vertexKey.set(v, id);
    return id;
  };
  const firstKey = new Int32Array(triCount);
  const links = [];
  for (let t = 0; t < triCount; t++) {
    const a = keyId(index[t * 3]), b = keyId(index[t * 3 + 1]), c = keyId(index[t * 3 + 2]);
    firstKey[t] = a;
    links.push(a, b, a, c);
  }
  const parent = new Int32Array(keyOf.size);
  for (let i = 0; i < parent.length; i++) parent[i] = i;
  const find = (x) => {
    while (parent[x] !== x) { parent[x] = parent[parent[x]]; x = parent[x]; }
    return x;
  };
  for (let i = 0; i < links.length; i += 2) {
    const ra = find(links[i]), rb = find(links[i + 1]);
    if (ra !== rb) parent[ra] = rb;
  }
  const partOfRoot = new Map();
  const partOf = new Int32Array(triCount);
  const sizes = [];
  for (let t = 0; t < triCount; t++) {
    const r = find(firstKey[t]);
    let p = partOfRoot.get(r);
    if (p === undefined) { p = sizes.length; partOfRoot.set(r, p); sizes.push(0); }
    partOf[t] = p;
    sizes[p]++;
  }
  return { partOf, sizes };
}

// The parts a split keeps: every part of at least `minTris` triangles and the largest part (the
// first of the largest), in part order.
export function keptParts(sizes, minTris = 10) {
  let largest = 0;
  for (let p = 1; p < sizes.length; p++) if (sizes[p] > sizes[largest]) largest = p;
  const out = [];
  for (let p = 0; p < sizes.length; p++) if (sizes[p] >= minTris || p === largest) out.push(p);
  return out;
}

// One part as its own geometry: the triangles of part `part`, every vertex attribute copied
// ({name: {array, itemSize}}), vertices renumbered in the order of first use. Answers
// {attributes: {name: Float32Array-like of the source's kind}, index: Uint32Array}.
export function partGeometry(attributes, index, partOf, part) {
  const remap = new Map();
  const order = [];
  const out = [];
  for (let t = 0; t < partOf.length; t++) {
    if (partOf[t] !== part) continue;
    for (let k = 0; k < 3; k++) {
      const v = index[t * 3 + k];
      let n = remap.get(v);
      if (n === undefined) { n = order.length; remap.set(v, n); order.push(v); }
      out.push(n);
    }
  }
  const attrs = {};
  for (const [name, { array, itemSize }] of Object.entries(attributes)) {
    const dst = new array.constructor(order.length * itemSize);
    for (let i = 0; i < order.length; i++) {
      for (let c = 0; c < itemSize; c++) dst[i * itemSize + c] = array[order[i] * itemSize + c];
    }
    attrs[name] = dst;
  }
  return { attributes: attrs, index: Uint32Array.from(out) };
}
