// Fixture writer: GLB + index files in the converter's layout. Instanced nodes (one triangle
// primitive each, EXT_mesh_gpu_instancing), then the node "batched" (one triangle primitive per
// material, then an edge-line primitive), then the root "model" whose matrix turns inches, Z up
// into millimetres, Y up. Geometry is given in inches, Z up.
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';

const IN = 25.4;
// Model (inches, Z up) to GLB scene (mm, Y up).
const toGlb = ([x, y, z]) => [x * IN, z * IN, -y * IN];

export function boxMesh([x0, y0, z0], [x1, y1, z1]) {
  const p = [[x0, y0, z0], [x1, y0, z0], [x1, y1, z0], [x0, y1, z0], [x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]];
  const f = [[0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7]];
  return { positions: p, triangles: f };
}

// A pentagonal tube of ten triangles: the unit of the large model.
export function tenTriangleMesh(r = 10, h = 30) {
  const p = [];
  for (let k = 0; k < 5; k++) { const a = k / 5 * 2 * Math.PI; p.push([r * Math.cos(a), r * Math.sin(a), 0], [r * Math.cos(a), r * Math.sin(a), h]); }
  const t = [];
  for (let k = 0; k < 5; k++) { const a = 2 * k, b = 2 * ((k + 1) % 5); t.push([a, b, b + 1], [a, b + 1, a + 1]); }
  return { positions: p, triangles: t };
}

class Bin {
  constructor() { this.parts = []; this.length = 0; this.views = []; this.accessors = []; }
  view(typed, target) {
    const buf = Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength);
    const pad = (4 - (this.length % 4)) % 4;
    if (pad) { this.parts.push(Buffer.alloc(pad)); this.length += pad; }
    const v = { buffer: 0, byteOffset: this.length, byteLength: buf.length };
    if (target) v.target = target;
    this.parts.push(buf); this.length += buf.length;
    this.views.push(v);
    return this.views.length - 1;
  }
  accessor(typed, type, componentType, count, target, minmax) {
    const a = { bufferView: this.view(typed, target), componentType, count, type };
    if (minmax) Object.assign(a, minmax);
    this.accessors.push(a);
    return this.accessors.length - 1;
  }
  vec3(list, target = 34962) {
    const arr = Float32Array.from(list.flat());
    const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
    for (const v of list) for (let i = 0; i < 3; i++) { min[i] = Math.min(min[i], v[i]); max[i] = Math.max(max[i], v[i]); }
    return this.accessor(arr, 'VEC3', 5126, list.length, target, { min, max });
  }
  floats(arr, type, count) { return this.accessor(arr, type, 5126, count); }
  indices(list) { return this.accessor(Uint32Array.from(list), 'SCALAR', 5125, list.length, 34963); }
}

function flatNormals(positions, triangles) {
  // Unshared vertices per triangle give flat shading, like the converter's per-face normals.
  const pos = [], nor = [], idx = [];
  for (const [a, b, c] of triangles) {
    const [p, q, r] = [positions[a], positions[b], positions[c]];
    const u = [q[0] - p[0], q[1] - p[1], q[2] - p[2]], v = [r[0] - p[0], r[1] - p[1], r[2] - p[2]];
    const n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
    const l = Math.hypot(...n) || 1;
    for (const w of [p, q, r]) { idx.push(pos.length); pos.push(w); nor.push(n.map((x) => x / l)); }
  }
  return { pos, nor, idx };
}

// The binary container: JSON chunk (padded with blanks) and BIN chunk (padded with zeros); sets
// buffers[0].byteLength to the padded BIN length.
export function packGlb(gltf, binBytes) {
  const pad4 = (b, fill) => Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4, fill)]);
  const binBuf = pad4(Buffer.from(binBytes), 0);
  if (gltf.buffers?.[0]) gltf.buffers[0].byteLength = binBuf.length;
  const json = pad4(Buffer.from(JSON.stringify(gltf)), 0x20);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0); header.writeUInt32LE(2, 4); header.writeUInt32LE(12 + 8 + json.length + 8 + binBuf.length, 8);
  const ch = (len, type) => { const b = Buffer.alloc(8); b.writeUInt32LE(len, 0); b.writeUInt32LE(type, 4); return b; };
  return Buffer.concat([header, ch(json.length, 0x4e4f534a), json, ch(binBuf.length, 0x004e4942), binBuf]);
}

// desc: {materials: [[r,g,b], ...], instanced: [{mesh, material, translations: [[x,y,z] inches]}],
//        batched: [{material, mesh, at: [x,y,z] inches}] (one placement each), edges: bool,
//        index: false to write no index, indexPatch: fn(index) to damage it}
export function buildModel(desc) {
  const bin = new Bin();
  const materials = (desc.materials ?? [[0.8, 0.8, 0.8]]).map((c, i) => ({
    name: desc.materialNames?.[i] ?? 'mat' + i, pbrMetallicRoughness: { baseColorFactor: [...c, 1], metallicFactor: 0, roughnessFactor: 1 },
  }));
  const nodes = [], meshes = [], rootChildren = [];
  const placements = [], treeNodes = [], instanceNodes = [], batchRuns = [];
  const full = { min: [Infinity, Infinity, Infinity], max: [-Infinity, -Infinity, -Infinity] };
  const grow = (p) => { const g = toGlb(p); for (let i = 0; i < 3; i++) { full.min[i] = Math.min(full.min[i], g[i]); full.max[i] = Math.max(full.max[i], g[i]); } };
  for (const [n, inst] of (desc.instanced ?? []).entries()) {
    const { pos, nor, idx } = flatNormals(inst.mesh.positions, inst.mesh.triangles);
    const prim = { attributes: { POSITION: bin.vec3(pos), NORMAL: bin.vec3(nor) }, indices: bin.indices(idx), material: inst.material ?? 0, mode: 4 };
    meshes.push({ name: 'inst' + n, primitives: [prim] });
    // Instance transforms act in the file frame (mm, Y up) below the root's unit matrix; the
    // root turns inches to mm, so translations are given in inches, Z up, like the geometry.
    const t = inst.translations;
    const T = Float32Array.from(t.flat()), R = new Float32Array(t.length * 4), S = new Float32Array(t.length * 3).fill(1);
    for (let i = 0; i < t.length; i++) R[i * 4 + 3] = 1;
    const ext = { attributes: { TRANSLATION: bin.floats(T, 'VEC3', t.length), ROTATION: bin.floats(R, 'VEC4', t.length), SCALE: bin.floats(S, 'VEC3', t.length) } };
    nodes.push({ name: 'inst' + n, mesh: meshes.length - 1, extensions: { EXT_mesh_gpu_instancing: ext } });
    rootChildren.push(nodes.length - 1);
    const ids = [];
    for (const tr of t) {
      const id = placements.length;
      placements.push([n + 1, inst.name ?? 'inst' + n, inst.layer ?? '']);
      treeNodes.push([-1, id, n + 1, tr[2] * IN, inst.name ?? 'inst' + n, inst.layer ?? '']);
      ids.push(id);
      for (const p of inst.mesh.positions) grow([p[0] + tr[0], p[1] + tr[1], p[2] + tr[2]]);
    }
    instanceNodes.push(ids);
  }
  const batched = desc.batched ?? [];
  if (batched.length) {
    const byMat = new Map();
    for (const b of batched) { if (!byMat.has(b.material ?? 0)) byMat.set(b.material ?? 0, []); byMat.get(b.material ?? 0).push(b); }
    const prims = [], edgeVerts = [];
    for (const mat of [...byMat.keys()].sort((a, b) => a - b)) {
      const pos = [], nor = [], idx = [], runs = [];
      for (const b of byMat.get(mat)) {
        const moved = b.mesh.positions.map((p) => [p[0] + b.at[0], p[1] + b.at[1], p[2] + b.at[2]]);
        moved.forEach(grow);
        const f = flatNormals(moved, b.mesh.triangles);
        const id = placements.length;
        placements.push([100 + id, b.name ?? 'part' + id, b.layer ?? '']);
        treeNodes.push([-1, id, 100 + id, b.at[2] * IN, b.name ?? 'part' + id, b.layer ?? '']);
        runs.push([id, idx.length, f.idx.length]);
        for (const i of f.idx) idx.push(pos.length + i);
        pos.push(...f.pos); nor.push(...f.nor);
        if (desc.edges) for (const [a, c] of [[0, 1], [1, 2]]) edgeVerts.push(moved[a], moved[c]);
      }
      prims.push({ attributes: { POSITION: bin.vec3(pos), NORMAL: bin.vec3(nor) }, indices: bin.indices(idx), material: mat, mode: 4 });
      batchRuns.push(runs);
    }
    if (desc.edges && edgeVerts.length) {
      materials.push({ name: 'edges', pbrMetallicRoughness: { baseColorFactor: [0, 0, 0, 1] } });
      prims.push({ attributes: { POSITION: bin.vec3(edgeVerts) }, material: materials.length - 1, mode: 1 });
    }
    meshes.push({ name: 'batched', primitives: prims });
    nodes.push({ name: 'batched', mesh: meshes.length - 1 });
    rootChildren.push(nodes.length - 1);
  }
  for (const [n, pl] of (desc.plain ?? []).entries()) {
    const { pos, nor, idx } = flatNormals(pl.mesh.positions, pl.mesh.triangles);
    pl.mesh.positions.forEach(grow);
    const attributes = { POSITION: bin.vec3(pos), NORMAL: bin.vec3(nor) };
    // The cluster id as a per-vertex attribute, as converters that write clusters store it.
    if (pl.cluster !== undefined) attributes._CLUSTERID = bin.floats(new Float32Array(pos.length).fill(pl.cluster), 'SCALAR', pos.length);
    meshes.push({ name: 'plain' + n, primitives: [{ attributes, indices: bin.indices(idx), material: pl.material ?? 0, mode: 4 }] });
    nodes.push({ name: 'plain' + n, mesh: meshes.length - 1 });
    rootChildren.push(nodes.length - 1);
  }
  nodes.push({ name: 'model', matrix: [IN, 0, 0, 0, 0, 0, -IN, 0, 0, IN, 0, 0, 0, 0, 0, 1], children: rootChildren });
  const gltf = {
    asset: { version: '2.0', generator: 'page test fixture' },
    extensionsUsed: (desc.instanced ?? []).length ? ['EXT_mesh_gpu_instancing'] : undefined,
    scene: 0, scenes: [{ nodes: [nodes.length - 1] }], nodes, meshes, materials,
    accessors: bin.accessors, bufferViews: bin.views, buffers: [{ byteLength: 0 }],
  };
  const glb = packGlb(gltf, Buffer.concat(bin.parts));
  const box = [...full.min, ...full.max];
  const index = {
    format: 'ductrel/3', units: 'mm', upAxis: 'Y',
    counts: { definitions: 0, definitionsWithGeometry: 0, placements: placements.length, nodes: treeNodes.length, orgNodes: 0,
      instanced: instanceNodes.reduce((s, l) => s + l.length, 0), baked: batched.length, bakedTriangles: 0, uniqueTriangles: 0,
      materials: materials.length, drawCalls: 0, defGuids: 0 },
    coreBox: desc.coreBox ?? box, fullBox: desc.fullBox ?? box, placements, nodes: treeNodes, defGuid: {}, layers: [],
    instanceNodes, batchRuns, definitions: [],
  };
  desc.indexPatch?.(index);
  return { glb, index };
}

// Writes NAME.glb and (unless desc.index === false) NAME.index.json into dir; answers the GLB path.
export function writeModel(dir, name, desc) {
  mkdirSync(dir, { recursive: true });
  const { glb, index } = buildModel(desc);
  const file = path.join(dir, name + '.glb');
  writeFileSync(file, glb);
  if (desc.index !== false) writeFileSync(path.join(dir, name + '.index.json'), JSON.stringify(index));
  return file;
}

// The benchmark model: 100,000 placements of a ten-triangle part (1,000,000 triangles) in ten
// instanced nodes of 10,000 instances on a grid.
export function largeModel() {
  const instanced = [];
  for (let n = 0; n < 10; n++) {
    const translations = [];
    for (let i = 0; i < 10000; i++) translations.push([(i % 100) * 40, Math.floor(i / 100) * 40, n * 40]);
    instanced.push({ mesh: tenTriangleMesh(), material: n % 3, translations });
  }
  return { materials: [[0.8, 0.7, 0.6], [0.5, 0.6, 0.8], [0.6, 0.8, 0.5]], instanced };
}

// The small standard model: an instanced part placed three times, two baked parts of one
// material and one of another.
export function smallModel(extra = {}) {
  return {
    materials: [[0.8, 0.3, 0.3], [0.3, 0.8, 0.3], [0.3, 0.3, 0.8]],
    instanced: [{ mesh: boxMesh([0, 0, 0], [10, 10, 10]), material: 0, translations: [[0, 0, 0], [40, 0, 0], [80, 0, 0]] }],
    batched: [
      { mesh: boxMesh([0, 0, 0], [20, 20, 5]), material: 1, at: [0, 60, 0], name: 'slab A' },
      { mesh: boxMesh([0, 0, 0], [20, 20, 5]), material: 1, at: [60, 60, 0], name: 'slab B' },
      { mesh: boxMesh([0, 0, 0], [10, 10, 30]), material: 2, at: [100, 60, 0], name: 'column' },
    ],
    ...extra,
  };
}

// A flat grid of nx x ny quads (2 nx ny connected triangles) at z = 0, cells of `cell` inches.
export function gridMesh(nx, ny, [ox, oy] = [0, 0], cell = 1) {
  const positions = [], triangles = [];
  for (let j = 0; j <= ny; j++) for (let i = 0; i <= nx; i++) positions.push([ox + i * cell, oy + j * cell, 0]);
  const v = (i, j) => j * (nx + 1) + i;
  for (let j = 0; j < ny; j++) {
    for (let i = 0; i < nx; i++) triangles.push([v(i, j), v(i + 1, j), v(i + 1, j + 1)], [v(i, j), v(i + 1, j + 1), v(i, j + 1)]);
  }
  return { positions, triangles };
}

// n triangles around one shared vertex.
export function fanMesh(n, [ox, oy] = [0, 0], r = 1) {
  const positions = [[ox, oy, 0]], triangles = [];
  for (let k = 0; k <= n; k++) positions.push([ox + r * Math.cos(k * 0.3), oy + r * Math.sin(k * 0.3), 0]);
  for (let k = 0; k < n; k++) triangles.push([0, k + 1, k + 2]);
  return { positions, triangles };
}

// One mesh holding the given meshes side by side (they stay separate parts).
export function joinMeshes(...meshes) {
  const positions = [], triangles = [];
  for (const m of meshes) {
    const base = positions.length;
    positions.push(...m.positions);
    for (const t of m.triangles) triangles.push(t.map((i) => i + base));
  }
  return { positions, triangles };
}
