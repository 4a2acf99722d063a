// Visibility and hit lookup of merged IFC meshes, whose parts are index ranges {start, count, id}
// of the full index `originalIndex` (in index order).

// The index of the visible parts, in range order, copied from the full index into `out`
// (a Uint32Array at least as long as the full index); answers the number of indices written.
export function rebuildIndex(originalIndex, ranges, isHidden, out) {
  let n = 0;
  for (const r of ranges) {
    if (isHidden(r.id)) continue;
    out.set(originalIndex.subarray(r.start, r.start + r.count), n);
    n += r.count;
  }
  return n;
}

// The vertex span a range uses (computed once and kept on the range).
function span(originalIndex, r) {
  if (r.vMin === undefined) {
    let lo = Infinity, hi = -Infinity;
    for (let k = r.start; k < r.start + r.count; k++) { const v = originalIndex[k]; if (v < lo) lo = v; if (v > hi) hi = v; }
    r.vMin = lo; r.vMax = hi;
  }
  return r;
}

// The first range whose part of the full index contains `vertex`, or null.
export function rangeOfVertex(originalIndex, ranges, vertex) {
  for (const r of ranges) {
    span(originalIndex, r);
    if (vertex < r.vMin || vertex > r.vMax) continue;
    for (let k = r.start; k < r.start + r.count; k++) if (originalIndex[k] === vertex) return r;
  }
  return null;
}

// The object id of a ray hit: {instanceId} on an instanced mesh with `ifcIds`, the first corner
// of the hit face on a merged mesh with `ifcRanges` and `originalIndex`.
export function hitObjectId(hit, data) {
  if (!hit) return null;
  if (data.ifcIds) return hit.instanceId === undefined ? null : data.ifcIds[hit.instanceId] ?? null;
  if (data.ifcRanges && hit.face) return rangeOfVertex(data.originalIndex, data.ifcRanges, hit.face.a)?.id ?? null;
  return null;
}
