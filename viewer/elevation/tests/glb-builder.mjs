// A small GLB builder for the engine's tables: raw views with any stride, accessors with sparse
// and normalised data, meshes of any mode, nodes with instancing. Geometry is in file units
// (Y up); the engine turns it into the application frame.
import { packGlb } from '../../tests/fixtures.mjs';

const COMPONENT_BYTES = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 };
const WRITE = { 5120: 'writeInt8', 5121: 'writeUInt8', 5122: 'writeInt16LE', 5123: 'writeUInt16LE', 5125: 'writeUInt32LE', 5126: 'writeFloatLE' };
const SIZE = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT4: 16 };

export class GlbBuilder {
  constructor() {
    this.parts = []; this.length = 0;
    this.gltf = {
      asset: { version: '2.0', generator: 'elevation test builder' }, scene: 0, scenes: [{ nodes: [] }],
      nodes: [], meshes: [], materials: [], accessors: [], bufferViews: [], buffers: [{ byteLength: 0 }],
    };
  }

  // Raw bytes as one buffer view (aligned to 4); answers its number.
  view(bytes, extra = {}) {
    const pad = (4 - (this.length % 4)) % 4;
    if (pad) { this.parts.push(Buffer.alloc(pad)); this.length += pad; }
    const buf = Buffer.from(bytes);
    this.gltf.bufferViews.push({ buffer: 0, byteOffset: this.length, byteLength: buf.length, ...extra });
    this.parts.push(buf); this.length += buf.length;
    return this.gltf.bufferViews.length - 1;
  }

  // Values (flat list) of one accessor, element after element `stride` bytes apart (default
  // tightly packed), starting `offset` bytes into a view of their own.
  data(values, { type = 'VEC3', componentType = 5126, stride, offset = 0, normalized, viewExtra, count } = {}) {
    const n = SIZE[type], size = COMPONENT_BYTES[componentType];
    const elements = count ?? values.length / n;
    const step = stride ?? n * size;
    const buf = Buffer.alloc(offset + (elements ? (elements - 1) * step + n * size : 0));
    for (let i = 0; i < elements; i++) {
      for (let j = 0; j < n; j++) buf[WRITE[componentType]](values[i * n + j], offset + i * step + j * size);
    }
    const bufferView = this.view(buf, { ...(stride ? { byteStride: stride } : {}), ...viewExtra });
    return this.accessor({ bufferView, byteOffset: offset || undefined, componentType, count: elements, type, normalized });
  }

  accessor(fields) {
    const a = Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined));
    this.gltf.accessors.push(a);
    return this.gltf.accessors.length - 1;
  }

  indices(list, componentType = 5125) { return this.data(list, { type: 'SCALAR', componentType }); }

  material(baseColorFactor) {
    this.gltf.materials.push(baseColorFactor ? { pbrMetallicRoughness: { baseColorFactor } } : {});
    return this.gltf.materials.length - 1;
  }

  // primitives: [{positions | POSITION, indices?, mode?, material?, extensions?}]
  mesh(primitives) {
    this.gltf.meshes.push({
      primitives: primitives.map((p) => {
        const prim = { attributes: { POSITION: p.POSITION ?? this.data(p.positions) } };
        if (p.indices) prim.indices = Array.isArray(p.indices) ? this.indices(p.indices) : p.indices;
        if (p.mode !== undefined) prim.mode = p.mode;
        if (p.material !== undefined) prim.material = p.material;
        if (p.extensions) prim.extensions = p.extensions;
        return prim;
      }),
    });
    return this.gltf.meshes.length - 1;
  }

  node(fields = {}) { this.gltf.nodes.push({ ...fields }); return this.gltf.nodes.length - 1; }

  root(...nodes) { this.gltf.scenes[0].nodes.push(...nodes); return this; }

  build() { return packGlb(this.gltf, Buffer.concat(this.parts)); }
}

// One triangle mesh of a unit box (12 triangles), in file units.
export function boxTriangles([x0, y0, z0], [x1, y1, z1]) {
  const p = [[x0, y0, z0], [x1, y0, z0], [x1, y1, z0], [x0, y1, z0], [x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]];
  const f = [0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7];
  return { positions: p.flat(), indices: f };
}

// A GLB of one triangle per node, for the simplest cases.
export function singleTriangleGlb(extraPrim = {}) {
  const b = new GlbBuilder();
  const mesh = b.mesh([{ positions: [0, 0, 0, 1, 0, 0, 0, 1, 0], ...extraPrim }]);
  b.root(b.node({ mesh }));
  return b;
}
