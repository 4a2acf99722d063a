// Ray casting and point picking of the measurement tool: BVHs built lazily per geometry and
// rebuilt when its index buffer changes (hiding, deleting and splitting placements replace or
// rewrite it), casts clipped by the camera and the section planes, and the snap candidates of
// the triangles near a hit.
import * as THREE from 'three';
import { MeshBVH, acceleratedRaycast } from '../../nav3d.js';
import { topology, faceAdjacency } from './topology.js';
import { candidateOrder, CANDIDATE_PX } from './rank.js';
import { buildSphereTree, raySpheres } from './sphere-tree.js';

// The search sphere around a hit, in screen pixels at the hit's depth.
const SEARCH_PX = 20;

// Counters for the benchmark: BVH builds, and per pick the nearby triangles, candidates and
// occlusion casts.
export const bvhStats = { builds: 0, ms: 0 };
export const pickStats = { picks: 0, tris: 0, candidates: 0, occlusionCasts: 0 };

// What a geometry's BVH and whole topology were built from: the index object, its version and
// count (a rewrite in place bumps the version, a replacement changes the object).
const indexKey = (g) => [g.index ?? null, g.index?.version ?? 0, g.index ? g.index.count : g.attributes.position?.count ?? 0];
const sameKey = (k, g) => { const n = indexKey(g); return !!k && k[0] === n[0] && k[1] === n[1] && k[2] === n[2]; };
const bvhKeys = new WeakMap();
const wholeTopo = new WeakMap();
const flatPositions = new WeakMap();

export const triangleCount = (g) => Math.floor((g.index ? g.index.count : g.attributes.position?.count ?? 0) / 3);
export const hasBVH = (g) => !!g?.boundsTree && sameKey(bvhKeys.get(g), g);

export function ensureBVH(g) {
  if (hasBVH(g)) return g.boundsTree;
  const t0 = performance.now();
  // Indirect: the geometry's own index is never reordered, triangle numbers stay the geometry's.
  g.boundsTree = new MeshBVH(g, { indirect: true });
  bvhKeys.set(g, indexKey(g));
  bvhStats.builds++;
  bvhStats.ms += performance.now() - t0;
  return g.boundsTree;
}

// The mesh's own ray cast, kept accelerated once installed; the BVH is checked on every cast so
// that the core's casts never run over a tree of an older index.
function bvhRaycast(raycaster, hits) {
  if (!triangleCount(this.geometry)) return;
  ensureBVH(this.geometry);
  acceleratedRaycast.call(this, raycaster, hits);
}

export function positionsOf(g) {
  const a = g.attributes.position;
  if (a.isBufferAttribute && a.itemSize === 3 && !a.normalized && a.array instanceof Float32Array) return a.array;
  const c = flatPositions.get(a);
  if (c && c.version === a.version) return c.array;
  const arr = new Float32Array(a.count * 3);
  for (let i = 0; i < a.count; i++) { arr[3 * i] = a.getX(i); arr[3 * i + 1] = a.getY(i); arr[3 * i + 2] = a.getZ(i); }
  flatPositions.set(a, { version: a.version, array: arr });
  return arr;
}

// The whole geometry's faces and edges for face areas, kept while its index stays.
export function wholeAdjacency(g) {
  const c = wholeTopo.get(g);
  if (c && sameKey(c.key, g)) return c.adj;
  const adj = faceAdjacency(positionsOf(g), g.index ? g.index.array : null);
  wholeTopo.set(g, { key: indexKey(g), adj });
  return adj;
}

export function clipPlanesOf(mesh) {
  const out = [];
  for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) {
    for (const p of m?.clippingPlanes ?? []) if (!out.includes(p)) out.push(p);
  }
  return out;
}
const clippedAway = (p, planes) => planes.some((pl) => pl.distanceToPoint(p) < 0);

// The part [near, far] of the ray on the kept side of every plane, or null.
function clipInterval(ray, planes, near, far) {
  for (const pl of planes) {
    const dist = pl.distanceToPoint(ray.origin), dir = pl.normal.dot(ray.direction);
    if (dir === 0) { if (dist < 0) return null; continue; }
    const t = -dist / dir;
    if (dir > 0) near = Math.max(near, t); else far = Math.min(far, t);
  }
  return near > far ? null : [near, far];
}

// World bounding spheres of every instance (x, y, z, r) with a tree over them, rebuilt when the
// instances, the mesh's world matrix or the geometry's sphere change: a per-pointer-move cast
// then visits only the instances whose spheres the ray meets.
const sphereCache = new WeakMap();
function instanceSpheres(mesh) {
  const g = mesh.geometry, gs = g.boundingSphere, W = mesh.matrixWorld.elements;
  const c = sphereCache.get(mesh);
  if (c && c.version === mesh.instanceMatrix.version && c.count === mesh.count && c.r === gs.radius && gs.center.equals(c.centre)
      && c.world.every((v, i) => v === W[i])) return c;
  const e = mesh.instanceMatrix.array, n = mesh.count, data = new Float32Array(4 * n);
  const [cx, cy, cz] = gs.center.toArray();
  for (let i = 0; i < n; i++) {
    const o = 16 * i;
    const px = e[o] * cx + e[o + 4] * cy + e[o + 8] * cz + e[o + 12];
    const py = e[o + 1] * cx + e[o + 5] * cy + e[o + 9] * cz + e[o + 13];
    const pz = e[o + 2] * cx + e[o + 6] * cy + e[o + 10] * cz + e[o + 14];
    data[4 * i] = W[0] * px + W[4] * py + W[8] * pz + W[12];
    data[4 * i + 1] = W[1] * px + W[5] * py + W[9] * pz + W[13];
    data[4 * i + 2] = W[2] * px + W[6] * py + W[10] * pz + W[14];
    let s2 = 0;
    for (let k = 0; k < 3; k++) {
      const a = e[o + 4 * k], b = e[o + 4 * k + 1], d = e[o + 4 * k + 2];
      const x = W[0] * a + W[4] * b + W[8] * d, y = W[1] * a + W[5] * b + W[9] * d, z = W[2] * a + W[6] * b + W[10] * d;
      s2 = Math.max(s2, x * x + y * y + z * z);
    }
    data[4 * i + 3] = gs.radius * Math.sqrt(s2);
  }
  const entry = { version: mesh.instanceMatrix.version, count: n, r: gs.radius, centre: gs.center.clone(), world: Array.from(W), data,
    tree: buildSphereTree(data) };
  sphereCache.set(mesh, entry);
  return entry;
}

export function worldMatrixOf(object, instance) {
  const m = object.matrixWorld.clone();
  if (object.isInstancedMesh && instance != null) m.multiply(new THREE.Matrix4().fromArray(object.instanceMatrix.array, 16 * instance));
  return m;
}

const minScaleOf = (m) => {
  const e = m.elements;
  return Math.min(Math.hypot(e[0], e[1], e[2]), Math.hypot(e[4], e[5], e[6]), Math.hypot(e[8], e[9], e[10]));
};

// api: {camera(), canvas, meshes() (the tool's current list)}
export function createPicker(api) {
  const rc = new THREE.Raycaster();
  rc.firstHitOnly = true;
  const aim = new THREE.Raycaster();
  const proxy = new THREE.Mesh();
  proxy.matrixAutoUpdate = false;
  const frustum = new THREE.Frustum();
  let camPlanes = [];

  function viewSetup() {
    const cam = api.camera();
    cam.updateMatrixWorld();
    frustum.setFromProjectionMatrix(new THREE.Matrix4().multiplyMatrices(cam.projectionMatrix, cam.matrixWorldInverse));
    camPlanes = [frustum.planes[5], frustum.planes[4]];
    return cam;
  }
  const rect = () => api.canvas.getBoundingClientRect();
  const ndcOf = (x, y, r) => new THREE.Vector2(x / r.width * 2 - 1, 1 - y / r.height * 2);
  // Canvas CSS pixels and depth of a world point.
  function screen(p, r = rect()) {
    const v = new THREE.Vector3(p.x ?? p[0], p.y ?? p[1], p.z ?? p[2]).project(api.camera());
    return { x: (v.x + 1) * r.width / 2, y: (1 - v.y) * r.height / 2, z: v.z };
  }

  // At most the nearest hit of the mesh (of all its instances); with `any`, the first found.
  function raycastMesh(mesh, hits, ray, maxDistance = Infinity, any = false) {
    const g = mesh.geometry;
    if (!g?.attributes?.position || !triangleCount(g)) return;
    const iv = clipInterval(ray, [...camPlanes, ...clipPlanesOf(mesh)], 0, maxDistance);
    if (!iv) return;
    rc.ray.copy(ray);
    rc.near = iv[0];
    rc.far = iv[1];
    if (!g.boundingSphere) g.computeBoundingSphere();
    if (!mesh.isInstancedMesh) {
      const s = g.boundingSphere.clone().applyMatrix4(mesh.matrixWorld);
      if (!ray.intersectsSphere(s)) return;
      if (mesh.raycast !== bvhRaycast) mesh.raycast = bvhRaycast;
      const out = [];
      mesh.raycast(rc, out);
      if (out.length) hits.push(out[0]);
      return;
    }
    const sp = instanceSpheres(mesh);
    const order = raySpheres(sp.tree, sp.data, ray.origin.toArray(), ray.direction.toArray(), iv[1]);
    if (!order.length) return;
    order.sort((a, b) => a[0] - b[0]);
    ensureBVH(g);
    proxy.geometry = g;
    proxy.material = mesh.material;
    const inst = new THREE.Matrix4();
    let best = null;
    for (const [t, i] of order) {
      if (best && t > best.distance) break;
      inst.fromArray(mesh.instanceMatrix.array, 16 * i);
      proxy.matrixWorld.multiplyMatrices(mesh.matrixWorld, inst);
      const out = [];
      acceleratedRaycast.call(proxy, rc, out);
      if (out.length && (!best || out[0].distance < best.distance)) {
        best = out[0];
        best.object = mesh;
        best.instanceId = i;
        if (any) break;
      }
    }
    if (best) hits.push(best);
  }

  const visibleMeshes = () => api.meshes().filter((m) => m.visible);

  function castAll(ray, maxDistance, any) {
    const hits = [];
    for (const m of visibleMeshes()) {
      raycastMesh(m, hits, ray, maxDistance, any);
      if (any && hits.length) break;
    }
    return hits;
  }

  // Is anything between the camera and the candidate (moved a millionth towards the hit, so that
  // silhouette edges survive rounding in the inverse matrix)?
  function occluded(point, hitPoint, r) {
    const moved = point.clone().lerp(hitPoint, 1e-6);
    const s = screen(moved, r);
    aim.setFromCamera(ndcOf(s.x, s.y, r), api.camera());
    const dist = moved.clone().sub(aim.ray.origin).dot(aim.ray.direction);
    return castAll(aim.ray, dist - Math.max(1e-5, dist * 1e-7), true).length > 0;
  }

  function pick(clientX, clientY) {
    const cam = viewSetup();
    const r = rect();
    const px = clientX - r.left, py = clientY - r.top;
    aim.setFromCamera(ndcOf(px, py, r), cam);
    const ray = aim.ray.clone();
    const hits = castAll(ray, Infinity, false).sort((a, b) => a.distance - b.distance);
    const first = hits.find((h) => !clippedAway(h.point, clipPlanesOf(h.object)));
    if (!first) return null;
    const mesh = first.object, g = mesh.geometry;
    const hit = { object: mesh, instance: first.instanceId ?? null, triangle: first.faceIndex, point: first.point.clone(), distance: first.distance };
    const face = { point: hit.point.clone(), type: 'face', d: 0, hit };
    const m = worldMatrixOf(mesh, hit.instance);
    const local = hit.point.clone().applyMatrix4(m.clone().invert());
    const worldPx = cam.isOrthographicCamera ? (cam.top - cam.bottom) / cam.zoom / r.height
      : 2 * cam.position.distanceTo(hit.point) * Math.tan(THREE.MathUtils.degToRad(cam.fov) / 2) / r.height;
    const sphere = new THREE.Sphere(local, SEARCH_PX * worldPx / minScaleOf(m));
    const bvh = ensureBVH(g);
    const tris = new Set([hit.triangle]);
    bvh.shapecast({
      intersectsBounds: (box) => box.intersectsSphere(sphere),
      intersectsRange: (offset, count) => { for (let i = offset; i < offset + count; i++) tris.add(bvh.resolveTriangleIndex(i)); return false; },
    });
    const t = topology(positionsOf(g), g.index ? g.index.array : null, tris);
    pickStats.picks++;
    pickStats.tris += tris.size;
    const V = t.vertices;
    const planes = clipPlanesOf(mesh);
    // Geometry coordinates straight to canvas pixels; world points only for what lies near.
    const toClip = new THREE.Matrix4().multiplyMatrices(cam.projectionMatrix, cam.matrixWorldInverse).multiply(m).elements;
    const sx = new Float64Array(V.length).fill(NaN);
    const project = (x, y, z, out, o) => {
      const e = toClip, w = e[3] * x + e[7] * y + e[11] * z + e[15];
      out[o] = ((e[0] * x + e[4] * y + e[8] * z + e[12]) / w + 1) * r.width / 2;
      out[o + 1] = (1 - (e[1] * x + e[5] * y + e[9] * z + e[13]) / w) * r.height / 2;
      out[o + 2] = (e[2] * x + e[6] * y + e[10] * z + e[14]) / w;
    };
    const vs = (i) => { if (Number.isNaN(sx[3 * i])) project(V[3 * i], V[3 * i + 1], V[3 * i + 2], sx, 3 * i); return 3 * i; };
    const tmp = new Float64Array(3);
    const me = m.elements, cp = cam.position;
    // Candidates hold world coordinates as numbers; only the winner becomes a vector.
    const cands = [];
    const accept = (type, d, z, wx, wy, wz) => {
      if (d > CANDIDATE_PX || !(z >= -1 && z <= 1)) return;
      for (const pl of planes) if (pl.normal.x * wx + pl.normal.y * wy + pl.normal.z * wz + pl.constant < 0) return;
      cands.push({ type, d, x: wx, y: wy, z: wz, depth: Math.hypot(wx - cp.x, wy - cp.y, wz - cp.z) });
    };
    const offer = (type, x, y, z, sc, o) => {
      const d = Math.hypot(sc[o] - px, sc[o + 1] - py);
      if (d > CANDIDATE_PX) return;
      accept(type, d, sc[o + 2], me[0] * x + me[4] * y + me[8] * z + me[12], me[1] * x + me[5] * y + me[9] * z + me[13],
        me[2] * x + me[6] * y + me[10] * z + me[14]);
    };
    const worldV = (i) => new THREE.Vector3(V[3 * i], V[3 * i + 1], V[3 * i + 2]).applyMatrix4(m);
    const ends = new Set();
    for (let e = 0; e < t.edgeA.length; e++) {
      if (!t.edgeFeature[e]) continue;
      const ia = t.edgeA[e], ib = t.edgeB[e];
      const oa = vs(ia), ob = vs(ib);
      if (!ends.has(ia)) { ends.add(ia); offer('vertex', V[oa], V[oa + 1], V[oa + 2], sx, oa); }
      if (!ends.has(ib)) { ends.add(ib); offer('vertex', V[ob], V[ob + 1], V[ob + 2], sx, ob); }
      const mx = (V[oa] + V[ob]) / 2, my = (V[oa + 1] + V[ob + 1]) / 2, mz = (V[oa + 2] + V[ob + 2]) / 2;
      project(mx, my, mz, tmp, 0);
      offer('midpoint', mx, my, mz, tmp, 0);
      // The edge point under the pointer: its screen parameter, then the world point nearest to
      // the ray through that screen point. Its projection lies on the screen segment, so a
      // segment farther than the radius from the pointer offers nothing.
      const dx = sx[ob] - sx[oa], dy = sx[ob + 1] - sx[oa + 1];
      const q = THREE.MathUtils.clamp(((px - sx[oa]) * dx + (py - sx[oa + 1]) * dy) / (dx * dx + dy * dy || 1), 0, 1);
      const qx = sx[oa] + q * dx, qy = sx[oa + 1] + q * dy;
      if (Math.hypot(qx - px, qy - py) > CANDIDATE_PX) continue;
      aim.setFromCamera(ndcOf(qx, qy, r), cam);
      const onEdge = new THREE.Vector3();
      aim.ray.distanceSqToSegment(worldV(ia), worldV(ib), undefined, onEdge);
      const se = screen(onEdge, r);
      accept('edge', Math.hypot(se.x - px, se.y - py), se.z, onEdge.x, onEdge.y, onEdge.z);
    }
    for (const gr of t.groups) for (const c of gr.centres) { project(c[0], c[1], c[2], tmp, 0); offer('center', c[0], c[1], c[2], tmp, 0); }
    pickStats.candidates += cands.length;
    const tested = new Set();
    for (const c of candidateOrder(cands)) {
      if (tested.has(c)) continue;
      tested.add(c);
      pickStats.occlusionCasts++;
      const point = new THREE.Vector3(c.x, c.y, c.z);
      if (!occluded(point, hit.point, r)) return { point, type: c.type, d: c.d, hit };
    }
    return face;
  }

  return { pick, screen };
}
