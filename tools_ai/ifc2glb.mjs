// Converts an IFC model to a binary glTF file for the desktop viewer.
//
//   node ifc2glb.mjs <input.ifc> <output.glb>
//
// Reads the model with web-ifc, bakes every placed geometry into world coordinates (web-ifc
// already gives Y up, metres), writes one node per IFC product with one primitive per placed
// geometry, and materials shared by colour. Prints "PROGRESS <percent> <text>" lines on
// standard output; exits 0 on success, 1 with the reason on standard error otherwise. The
// output is written to a temporary file beside it and renamed, so a failed run leaves none.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
// The generator text the viewer's GLB probe looks for (never crushed); it must stay within the
// first 4096 bytes of the file, so "asset" is written first.
const GENERATOR = 'Quenwick 3D ifc2glb';

function progress(percent, text) {
  process.stdout.write(`PROGRESS ${Math.round(percent)} ${text}\n`);
}

function fail(message) {
  process.stderr.write(`${message}\n`);
  process.exit(1);
}

function transformPoint(m, x, y, z) {
  return [
    m[0] * x + m[4] * y + m[8] * z + m[12],
    m[1] * x + m[5] * y + m[9] * z + m[13],
    m[2] * x + m[6] * y + m[10] * z + m[14],
  ];
}

// Normals by the inverse transpose of the linear part, so scaled placements keep them normal.
function normalMatrix(m) {
  const a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
  const det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (!Number.isFinite(det) || Math.abs(det) < 1e-30) return null;
  const s = 1 / det;
  // Rows of the inverse transpose.
  return [
    (e * i - f * h) * s, -(d * i - f * g) * s, (d * h - e * g) * s,
    -(b * i - c * h) * s, (a * i - c * g) * s, -(a * h - b * g) * s,
    (b * f - c * e) * s, -(a * f - c * d) * s, (a * e - b * d) * s,
  ];
}

function transformNormal(n, x, y, z) {
  if (!n) return [0, 1, 0];
  const v = [n[0] * x + n[1] * y + n[2] * z, n[3] * x + n[4] * y + n[5] * z,
    n[6] * x + n[7] * y + n[8] * z];
  const len = Math.hypot(v[0], v[1], v[2]);
  return len > 1e-12 ? [v[0] / len, v[1] / len, v[2] / len] : [0, 1, 0];
}

function readModel(api, modelID) {
  const products = new Map(); // expressID -> [{positions, normals, indices, colour}]
  api.StreamAllMeshes(modelID, (mesh) => {
    const placed = mesh.geometries;
    for (let k = 0; k < placed.size(); k++) {
      const pg = placed.get(k);
      const geom = api.GetGeometry(modelID, pg.geometryExpressID);
      const verts = api.GetVertexArray(geom.GetVertexData(), geom.GetVertexDataSize());
      const idx = api.GetIndexArray(geom.GetIndexData(), geom.GetIndexDataSize());
      geom.delete();
      const count = verts.length / 6;
      if (count === 0 || idx.length < 3) continue;
      const m = pg.flatTransformation;
      const nm = normalMatrix(m);
      const positions = new Float32Array(count * 3);
      const normals = new Float32Array(count * 3);
      for (let v = 0; v < count; v++) {
        const p = transformPoint(m, verts[6 * v], verts[6 * v + 1], verts[6 * v + 2]);
        const n = transformNormal(nm, verts[6 * v + 3], verts[6 * v + 4], verts[6 * v + 5]);
        if (!p.every(Number.isFinite)) throw new Error(`non-finite vertex in product #${mesh.expressID}`);
        positions.set(p, 3 * v);
        normals.set(n, 3 * v);
      }
      const indices = new Uint32Array(idx.length - (idx.length % 3));
      for (let t = 0; t < indices.length; t++) {
        if (idx[t] >= count) throw new Error(`index out of range in product #${mesh.expressID}`);
        indices[t] = idx[t];
      }
      const c = pg.color;
      const colour = [c.x, c.y, c.z, c.w].map((x) => Math.min(1, Math.max(0, Number.isFinite(x) ? x : 1)));
      if (!products.has(mesh.expressID)) products.set(mesh.expressID, []);
      products.get(mesh.expressID).push({ positions, normals, indices, colour });
    }
  });
  return products;
}

function buildGlb(products) {
  const gltf = {
    asset: { version: '2.0', generator: GENERATOR },
    scene: 0,
    scenes: [{ nodes: [] }],
    nodes: [],
    meshes: [],
    materials: [],
    accessors: [],
    bufferViews: [],
    buffers: [{ byteLength: 0 }],
  };
  const chunks = [];
  let offset = 0;
  const addView = (typed, target) => {
    const bytes = new Uint8Array(typed.buffer, typed.byteOffset, typed.byteLength);
    chunks.push(bytes);
    const view = { buffer: 0, byteOffset: offset, byteLength: bytes.byteLength, target };
    offset += bytes.byteLength;
    const pad = (4 - (offset % 4)) % 4;
    if (pad) {
      chunks.push(new Uint8Array(pad));
      offset += pad;
    }
    gltf.bufferViews.push(view);
    return gltf.bufferViews.length - 1;
  };
  const addAccessor = (acc) => {
    gltf.accessors.push(acc);
    return gltf.accessors.length - 1;
  };
  const materialOf = new Map();
  const material = (colour) => {
    const key = colour.map((x) => x.toFixed(4)).join(',');
    if (!materialOf.has(key)) {
      const m = { pbrMetallicRoughness: { baseColorFactor: colour, metallicFactor: 0, roughnessFactor: 1 } };
      if (colour[3] < 1) m.alphaMode = 'BLEND';
      gltf.materials.push(m);
      materialOf.set(key, gltf.materials.length - 1);
    }
    return materialOf.get(key);
  };
  for (const [expressID, parts] of [...products.entries()].sort((a, b) => a[0] - b[0])) {
    const primitives = parts.map((part) => {
      const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
      for (let v = 0; v < part.positions.length; v += 3) {
        for (let a = 0; a < 3; a++) {
          min[a] = Math.min(min[a], part.positions[v + a]);
          max[a] = Math.max(max[a], part.positions[v + a]);
        }
      }
      const count = part.positions.length / 3;
      return {
        attributes: {
          POSITION: addAccessor({ bufferView: addView(part.positions, 34962), componentType: 5126, count, type: 'VEC3', min, max }),
          NORMAL: addAccessor({ bufferView: addView(part.normals, 34962), componentType: 5126, count, type: 'VEC3' }),
        },
        indices: addAccessor({ bufferView: addView(part.indices, 34963), componentType: 5125, count: part.indices.length, type: 'SCALAR' }),
        material: material(part.colour),
        mode: 4,
      };
    });
    gltf.meshes.push({ primitives });
    gltf.nodes.push({ name: `#${expressID}`, mesh: gltf.meshes.length - 1 });
    gltf.scenes[0].nodes.push(gltf.nodes.length - 1);
  }
  gltf.buffers[0].byteLength = offset;
  if (offset === 0) delete gltf.buffers;
  for (const key of ['meshes', 'materials', 'accessors', 'bufferViews']) {
    if (gltf[key].length === 0) delete gltf[key];
  }

  let json = Buffer.from(JSON.stringify(gltf), 'utf8');
  const jsonPad = (4 - (json.length % 4)) % 4;
  json = Buffer.concat([json, Buffer.alloc(jsonPad, 0x20)]);
  const bin = Buffer.concat(chunks.map((c) => Buffer.from(c.buffer, c.byteOffset, c.byteLength)));
  const total = 12 + 8 + json.length + (bin.length ? 8 + bin.length : 0);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(total, 8);
  const jsonHead = Buffer.alloc(8);
  jsonHead.writeUInt32LE(json.length, 0);
  jsonHead.writeUInt32LE(0x4e4f534a, 4);
  const parts = [header, jsonHead, json];
  if (bin.length) {
    const binHead = Buffer.alloc(8);
    binHead.writeUInt32LE(bin.length, 0);
    binHead.writeUInt32LE(0x004e4942, 4);
    parts.push(binHead, bin);
  }
  return Buffer.concat(parts);
}

async function main() {
  const [input, output] = process.argv.slice(2);
  if (!input || !output || process.argv.length !== 4) fail('usage: ifc2glb.mjs <input.ifc> <output.glb>');
  let data;
  try {
    data = fs.readFileSync(input);
  } catch (e) {
    fail(`cannot read ${input}: ${e.message}`);
  }
  if (!data.subarray(0, 64).toString('latin1').includes('ISO-10303-21')) {
    fail(`${input} is not an IFC file (no ISO-10303-21 header)`);
  }
  progress(5, 'loading web-ifc');
  let WebIFC;
  try {
    WebIFC = require('web-ifc');
  } catch (e) {
    fail(`web-ifc is not installed: ${e.message}`);
  }
  const api = new WebIFC.IfcAPI();
  await api.Init();
  progress(15, `reading ${path.basename(input)}`);
  const modelID = api.OpenModel(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
  if (modelID < 0) fail(`web-ifc could not open ${input}`);
  const products = readModel(api, modelID);
  api.CloseModel(modelID);
  if (products.size === 0) fail(`no geometry found in ${input}`);
  progress(80, `writing ${products.size} products`);
  const glb = buildGlb(products);
  const temp = path.join(path.dirname(output), `.${path.basename(output)}.tmp-${process.pid}`);
  try {
    fs.writeFileSync(temp, glb);
    fs.renameSync(temp, output);
  } catch (e) {
    try { fs.unlinkSync(temp); } catch { /* nothing to remove */ }
    fail(`cannot write ${output}: ${e.message}`);
  }
  progress(100, 'done');
}

main().catch((e) => fail(e && e.stack ? e.stack : String(e)));
