// Ray casting and point picking of the measurement tool: BVHs built lazily per geometry and
// rebuilt when its index buffer changes (hiding, deleting and splitting placements replace or
// rewrite it), casts clipped by the camera and the section planes, and the snap candidates of
// the triangles near a hit.
import * as THREE from 'three';
import { MeshBVH, acceleratedRaycast } from '../../nav3d.js';
import { topology } from './topology.js';
import { rankCandidates, tryOrder, CANDIDATE_PX } from './rank.js';

// The search sphere around a hit, in screen pixels at the hit's depth.
const SEARCH_PX = 20;

export const bvhStats = { builds: 0, ms: 0 };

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

export function wholeTopology(g) {
  const c = wholeTopo.get(g);
  if (c && sameKey(c.key, g)) return c.topo;
  const topo = topology(positionsOf(g), g.index ? g.index.array : null);
  wholeTopo.set(g, { key: indexKey(g), topo });
  return topo;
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

// World bounding spheres of every instance (x, y, z, r), rebuilt when the instances, the mesh's
// world matrix or the geometry's sphere change: the per-pointer-move cast then rejects instances
// with one sphere test each.
const sphereCache = new WeakMap();
function instanceSpheres(mesh) {
  const g = mesh.geometry, gs = g.boundingSphere, W = mesh.matrixWorld.elements;
  const c = sphereCache.get(mesh);
  if (c && c.version === mesh.instanceMatrix.version && c.count === mesh.count && c.r === gs.radius && gs.center.equals(c.centre)
      && c.world.every((v, i) => v === W[i])) return c.data;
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
  sphereCache.set(mesh, { version: mesh.instanceMatrix.version, count: n, r: gs.radius, centre: gs.center.clone(), world: Array.from(W), data });
  return data;
}

// Distance along the ray to where it enters the sphere (0 from inside); null on a miss.
function sphereEntry(ray, x, y, z, r) {
  const o = ray.origin, d = ray.direction;
  const ox = x - o.x, oy = y - o.y, oz = z - o.z;
  const tca = ox * d.x + oy * d.y + oz * d.z;
  const d2 = ox * ox + oy * oy + oz * oz - tca * tca;
  if (d2 > r * r) return null;
  const thc = Math.sqrt(r * r - d2);
  if (tca + thc < 0) return null;
  return Math.max(0, tca - thc);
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
    const order = [];
    for (let i = 0; i < mesh.count; i++) {
      const t = sphereEntry(ray, sp[4 * i], sp[4 * i + 1], sp[4 * i + 2], sp[4 * i + 3]);
      if (t !== null && t <= iv[1]) order.push([t, i]);
    }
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
    const V = t.vertices;
    const planes = clipPlanesOf(mesh);
    const wv = new Map();
    const worldV = (i) => { let p = wv.get(i); if (!p) { p = new THREE.Vector3(V[3 * i], V[3 * i + 1], V[3 * i + 2]).applyMatrix4(m); wv.set(i, p); } return p; };
    const cands = [];
    const offer = (type, point) => {
      if (clippedAway(point, planes)) return;
      const s = screen(point, r);
      if (!(s.z >= -1 && s.z <= 1)) return;
      const d = Math.hypot(s.x - px, s.y - py);
      if (d <= CANDIDATE_PX) cands.push({ type, point, d, depth: cam.position.distanceTo(point) });
    };
    const ends = new Set();
    for (let e = 0; e < t.edgeA.length; e++) {
      if (!t.edgeFeature[e]) continue;
      const A = worldV(t.edgeA[e]), B = worldV(t.edgeB[e]);
      for (const v of [t.edgeA[e], t.edgeB[e]]) if (!ends.has(v)) { ends.add(v); offer('vertex', worldV(v)); }
      offer('midpoint', A.clone().add(B).multiplyScalar(0.5));
      // The edge point under the pointer: its screen parameter, then the world point nearest to
      // the ray through that screen point.
      const sa = screen(A, r), sb = screen(B, r);
      const dx = sb.x - sa.x, dy = sb.y - sa.y;
      const q = THREE.MathUtils.clamp(((px - sa.x) * dx + (py - sa.y) * dy) / (dx * dx + dy * dy || 1), 0, 1);
      aim.setFromCamera(ndcOf(sa.x + q * dx, sa.y + q * dy, r), cam);
      const onEdge = new THREE.Vector3();
      aim.ray.distanceSqToSegment(A, B, undefined, onEdge);
      offer('edge', onEdge);
    }
    for (const gr of t.groups) for (const c of gr.centres) offer('center', new THREE.Vector3(...c).applyMatrix4(m));
    const tested = new Set();
    for (const c of tryOrder(rankCandidates(cands))) {
      if (tested.has(c)) continue;
      tested.add(c);
      if (!occluded(c.point, hit.point, r)) return { point: c.point.clone(), type: c.type, d: c.d, hit };
    }
    return face;
  }

  return { pick, screen };
}
