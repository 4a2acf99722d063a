// The engine's own reader of a binary glTF file: geometry shared per mesh primitive, one
// placement per drawn node instance, in the application frame (see model.js). Safe on untrusted
// bytes: every read is checked against its view and the BIN chunk first, the node walk keeps its
// own stack, and every failure is one of the fixed messages.
import { IDENTITY, TO_APP, compose, composeTRS, multiply, linearToSrgbByte, prepareModel } from './model.js';

const COMPONENT = {
  5120: { bytes: 1, divisor: 127, read: 'getInt8', Typed: Int8Array },
  5121: { bytes: 1, divisor: 255, read: 'getUint8', Typed: Uint8Array },
  5122: { bytes: 2, divisor: 32767, read: 'getInt16', Typed: Int16Array },
  5123: { bytes: 2, divisor: 65535, read: 'getUint16', Typed: Uint16Array },
  5125: { bytes: 4, divisor: 4294967295, read: 'getUint32', Typed: Uint32Array },
  5126: { bytes: 4, divisor: 0, read: 'getFloat32', Typed: Float32Array },
};
const COMPONENTS = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT4: 16 };
const SPARSE_INDEX = new Set([5121, 5123, 5125]);
const MAX_COUNT = Number.MAX_SAFE_INTEGER;

// The colour a primitive gets when it has no material or the material no factor.
const DEFAULT_COLOR = [128, 128, 128];

function fail(message) { throw new Error(message); }

const isWhole = (v, max = MAX_COUNT) => Number.isInteger(v) && v >= 0 && v <= max;

function readContainer(bytes) {
  if (bytes.byteLength < 20) fail('Invalid or incomplete GLB.');
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (dv.getUint32(0, true) !== 0x46546c67 || dv.getUint32(4, true) !== 2 || dv.getUint32(8, true) !== bytes.byteLength) {
    fail('Invalid or incomplete GLB.');
  }
  let json, bin;
  for (let off = 12; bytes.byteLength - off >= 8;) {
    const length = dv.getUint32(off, true);
    const type = dv.getUint32(off + 4, true);
    const start = off + 8;
    if (length > bytes.byteLength - start) fail('GLB has a missing data chunk.');
    if (type === 0x4e4f534a) json = { start, length };
    else if (type === 0x004e4942) bin = { start, length };
    off = start + length;
  }
  if (!json || !bin || bin.length === 0) fail('GLB is missing JSON or BIN.');
  const doc = JSON.parse(new TextDecoder().decode(bytes.subarray(json.start, json.start + json.length)));
  return { doc, dv, bin };
}

function accessorReader(doc, bytes, dv, bin) {
  const cache = new Map();
  const accessors = Array.isArray(doc.accessors) ? doc.accessors : [];
  const views = Array.isArray(doc.bufferViews) ? doc.bufferViews : [];

  function read(index) {
    if (cache.has(index)) return cache.get(index);
    const acc = Number.isInteger(index) ? accessors[index] : undefined;
    const comp = acc && COMPONENT[acc.componentType];
    const n = acc && COMPONENTS[acc.type];
    if (!comp || !n || !isWhole(acc.count)) fail('Accessor ' + index + ' is invalid.');
    const count = acc.count;
    const element = comp.bytes * n;
    let values;
    if (acc.bufferView !== undefined) {
      const view = Number.isInteger(acc.bufferView) ? views[acc.bufferView] : undefined;
      if (!view || (view.buffer ?? 0) !== 0) fail('Accessor ' + index + ' is invalid.');
      const viewOffset = view.byteOffset ?? 0, accOffset = acc.byteOffset ?? 0;
      if (!isWhole(viewOffset) || !isWhole(accOffset) || !isWhole(view.byteLength)) fail('Accessor ' + index + ' is invalid.');
      const stride = view.byteStride ? view.byteStride : element;
      if (!isWhole(stride) || stride < element) fail('Accessor ' + index + ' is invalid.');
      const span = count === 0 ? 0 : (count - 1) * stride + element;
      const start = viewOffset + accOffset;
      if (accOffset + span > view.byteLength || start + span > bin.length) fail('Accessor ' + index + ' exceeds the BIN chunk.');
      const at = bin.start + start;
      if (stride === element && (bytes.byteOffset + at) % comp.bytes === 0) {
        values = new comp.Typed(bytes.buffer, bytes.byteOffset + at, count * n);
      } else {
        if (count * n > 0x7fffffff) fail('Accessor ' + index + ' is invalid.');
        values = new comp.Typed(count * n);
        for (let i = 0; i < count; i++) {
          const base = at + i * stride;
          for (let j = 0; j < n; j++) values[i * n + j] = dv[comp.read](base + j * comp.bytes, true);
        }
      }
    } else {
      if (count * n > 0x7fffffff) fail('Accessor ' + index + ' is invalid.');
      values = new comp.Typed(count * n);
    }
    if (acc.sparse !== undefined) values = applySparse(index, acc, values, comp, n, element);
    if (acc.normalized === true && acc.componentType !== 5126) {
      const out = new Float32Array(values.length);
      for (let i = 0; i < values.length; i++) out[i] = Math.max(values[i] / comp.divisor, -1);
      values = out;
    }
    cache.set(index, values);
    return values;
  }

  function applySparse(index, acc, values, comp, n, element) {
    const bad = () => fail('Sparse accessor ' + index + ' is invalid.');
    const sp = acc.sparse;
    const copy = new comp.Typed(values);
    const si = sp?.indices, sv = sp?.values;
    if (!si || !sv || !SPARSE_INDEX.has(si.componentType) || !isWhole(sp.count) || sp.count > acc.count) bad();
    const iv = Number.isInteger(si.bufferView) ? views[si.bufferView] : undefined;
    const vv = Number.isInteger(sv.bufferView) ? views[sv.bufferView] : undefined;
    if (!iv || !vv) bad();
    const ic = COMPONENT[si.componentType];
    const iOff = si.byteOffset ?? 0, vOff = sv.byteOffset ?? 0;
    if (!isWhole(iOff) || !isWhole(vOff) || !isWhole(iv.byteLength) || !isWhole(vv.byteLength)) bad();
    const iEnd = iOff + sp.count * ic.bytes, vEnd = vOff + sp.count * element;
    if (iEnd > iv.byteLength || vEnd > vv.byteLength) bad();
    const iStart = (iv.byteOffset ?? 0) + iOff, vStart = (vv.byteOffset ?? 0) + vOff;
    if (!isWhole(iStart) || !isWhole(vStart) || iStart + sp.count * ic.bytes > bin.length || vStart + sp.count * element > bin.length) bad();
    for (let k = 0; k < sp.count; k++) {
      const target = dv[ic.read](bin.start + iStart + k * ic.bytes, true);
      if (target >= acc.count) fail('Sparse index ' + index + ' exceeds vertex count.');
      for (let j = 0; j < n; j++) copy[target * n + j] = dv[comp.read](bin.start + vStart + k * element + j * comp.bytes, true);
    }
    return copy;
  }

  return read;
}

// Strips and fans as triangle lists, in the order the viewer's own conversion uses.
function listFromStrip(mode, count, index) {
  if (count < 3) fail('Strip/fan primitive has too few vertices for a triangle.');
  const at = index ? (i) => index[i] : (i) => i;
  const out = new Uint32Array((count - 2) * 3);
  for (let i = 0; i < count - 2; i++) {
    let t;
    if (mode === 6) t = [0, i + 1, i + 2];
    else t = i % 2 === 0 ? [i, i + 1, i + 2] : [i + 2, i + 1, i];
    out[i * 3] = at(t[0]); out[i * 3 + 1] = at(t[1]); out[i * 3 + 2] = at(t[2]);
  }
  return out;
}

function materialColor(doc, prim) {
  const mat = prim.material !== undefined && Array.isArray(doc.materials) ? doc.materials[prim.material] : undefined;
  const f = mat?.pbrMetallicRoughness?.baseColorFactor;
  if (!Array.isArray(f)) return DEFAULT_COLOR.slice();
  return [0, 1, 2].map((i) => (typeof f[i] === 'number' ? linearToSrgbByte(f[i]) : NaN));
}

export function decodeGlb(buffer) {
  const bytes = buffer instanceof ArrayBuffer ? new Uint8Array(buffer)
    : ArrayBuffer.isView(buffer) ? new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength)
      : fail('Invalid or incomplete GLB.');
  const { doc, dv, bin } = readContainer(bytes);
  const read = accessorReader(doc, bytes, dv, bin);
  const nodes = Array.isArray(doc.nodes) ? doc.nodes : [];
  const meshes = Array.isArray(doc.meshes) ? doc.meshes : [];
  const views = Array.isArray(doc.bufferViews) ? doc.bufferViews : [];
  const sceneIndex = doc.scene ?? 0;
  const scene = Array.isArray(doc.scenes) && Number.isInteger(sceneIndex) ? doc.scenes[sceneIndex] : undefined;
  if (!scene) fail('GLB has no scene.');

  const geometries = [], placements = [];
  const shared = new Map();

  function geometryOf(meshIndex, pi, prim) {
    const key = meshIndex + ':' + pi;
    if (shared.has(key)) return shared.get(key);
    const mode = prim.mode ?? 4;
    const attrs = prim.attributes ?? {};
    const position = read(attrs.POSITION);
    let index = prim.indices !== undefined ? read(prim.indices) : undefined;
    if (mode !== 4) index = listFromStrip(mode, index ? index.length : Math.floor(position.length / 3), index);
    geometries.push({ position, index, color: materialColor(doc, prim) });
    shared.set(key, geometries.length - 1);
    return geometries.length - 1;
  }

  function instancesOf(node, world) {
    const ext = node.extensions?.EXT_mesh_gpu_instancing;
    if (!ext || !ext.attributes) return [world];
    const names = Object.keys(ext.attributes);
    const first = names.length ? (doc.accessors ?? [])[ext.attributes[names[0]]] : undefined;
    const count = first?.count;
    if (!Number.isInteger(count) || count < 0) fail('Missing GLB instancing data.');
    for (const name of names) {
      if ((doc.accessors ?? [])[ext.attributes[name]]?.count !== count) fail('GLB instance counts do not match.');
    }
    const t = ext.attributes.TRANSLATION !== undefined ? read(ext.attributes.TRANSLATION) : null;
    const r = ext.attributes.ROTATION !== undefined ? read(ext.attributes.ROTATION) : null;
    const s = ext.attributes.SCALE !== undefined ? read(ext.attributes.SCALE) : null;
    const out = new Array(count);
    for (let i = 0; i < count; i++) {
      const m = composeTRS(
        t ? [t[i * 3], t[i * 3 + 1], t[i * 3 + 2]] : undefined,
        r ? [r[i * 4], r[i * 4 + 1], r[i * 4 + 2], r[i * 4 + 3]] : undefined,
        s ? [s[i * 3], s[i * 3 + 1], s[i * 3 + 2]] : undefined);
      out[i] = multiply(world, m);
    }
    return out;
  }

  function visit(node, world) {
    if (node.mesh === undefined) return;
    const mesh = Number.isInteger(node.mesh) ? meshes[node.mesh] : undefined;
    if (!mesh) fail('GLB references a missing mesh.');
    const prims = Array.isArray(mesh.primitives) ? mesh.primitives : [];
    let instances = null;
    for (let pi = 0; pi < prims.length; pi++) {
      const prim = prims[pi];
      const mode = prim.mode ?? 4;
      if (mode !== 4 && mode !== 5 && mode !== 6) continue;
      const posAcc = (doc.accessors ?? [])[prim.attributes?.POSITION];
      const posView = posAcc && Number.isInteger(posAcc.bufferView) ? views[posAcc.bufferView] : undefined;
      if (prim.extensions?.KHR_draco_mesh_compression || posView?.extensions?.EXT_meshopt_compression) {
        fail('Compressed GLB: using geometry decoded by the viewer.');
      }
      const geometry = geometryOf(node.mesh, pi, prim);
      instances ??= instancesOf(node, world);
      for (const m of instances) placements.push({ geometry, matrix: multiply(TO_APP, m) });
    }
  }

  // Depth-first with an explicit stack, so a deep file cannot overflow ours; a node already on
  // the current path is a cycle, a node reached through another parent is walked again.
  const onPath = new Set();
  const roots = Array.isArray(scene.nodes) ? scene.nodes : [];
  const stack = [];
  for (let i = roots.length - 1; i >= 0; i--) stack.push({ index: roots[i], parent: IDENTITY });
  while (stack.length) {
    const item = stack.pop();
    if (item.leave !== undefined) { onPath.delete(item.leave); continue; }
    const node = Number.isInteger(item.index) ? nodes[item.index] : undefined;
    if (!node || onPath.has(item.index)) fail('Invalid GLB node tree.');
    const world = multiply(item.parent, compose(node));
    visit(node, world);
    onPath.add(item.index);
    stack.push({ leave: item.index });
    const children = Array.isArray(node.children) ? node.children : [];
    for (let i = children.length - 1; i >= 0; i--) stack.push({ index: children[i], parent: world });
  }
  return prepareModel({ geometries, placements });
}
