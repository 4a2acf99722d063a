// The IFC worker's work, shared by the page's worker and the Node tests: one request served from
// scratch with web-ifc (open, read, close). The file comes through a byte source:
//   { size: number, read(offset, length) -> Uint8Array }  (the bytes from offset up to
//   offset + length or the end of the file; read synchronously, as web-ifc pulls them)
// so a browser file is never copied into memory whole.
import { textOf, modelUnits, propertyGroups } from './ifc-props.js';

export const HEADER_ERROR = 'Invalid IFC STEP header';
export const OPEN_ERROR = 'Cannot open IFC';
const UNASSIGNED = 'Unassigned';

export function checkHeader(source) {
  const head = new TextDecoder('utf-8').decode(source.read(0, 256));
  if (!head.includes('ISO-10303-21')) throw new Error(HEADER_ERROR);
}

export function openModel(api, source) {
  checkHeader(source);
  const id = api.OpenModelFromCallback((offset, length) => source.read(offset, length), { COORDINATE_TO_ORIGIN: true });
  if (!(id >= 0)) throw new Error(OPEN_ERROR);
  return id;
}

// Class names in the schema's own case: the page's class colours and its transparency rule
// match case-sensitively. `known` is the list of schema class names.
export function schemaCaseName(name, known) {
  const text = String(name ?? '');
  if (text !== text.toUpperCase()) return text;
  return known.get(text) ?? text;
}

function knownClassNames(W) {
  const known = new Map();
  for (const ns of [W.IFC4X3, W.IFC4, W.IFC2X3]) for (const k of Object.keys(ns ?? {})) if (/^Ifc/.test(k)) known.set(k.toUpperCase(), k);
  return known;
}

const each = (vector, fn) => { for (let i = 0, n = vector.size(); i < n; i++) fn(vector.get(i)); };
const refId = (r) => (r && typeof r === 'object' ? r.value ?? r.expressID : r);

// A typed array that owns exactly its bytes: web-ifc's arrays may be views into WASM memory,
// which is freed with the geometry and can never be transferred.
export function ownedCopy(view, Type, wasmBuffer) {
  if (view.buffer !== wasmBuffer && view.byteOffset === 0 && view.byteLength === view.buffer.byteLength) return view;
  return new Type(view);
}

// Spatial maps and storeys: element -> containing structure, part -> whole, storey id -> record.
export function readStructure(api, W, model) {
  const containedIn = new Map(), partOf = new Map(), storeys = new Map();
  each(api.GetLineIDsWithType(model, W.IFCRELCONTAINEDINSPATIALSTRUCTURE), (rid) => {
    const rel = api.GetLine(model, rid);
    const to = refId(rel.RelatingStructure);
    for (const e of rel.RelatedElements ?? []) containedIn.set(refId(e), to);
  });
  each(api.GetLineIDsWithType(model, W.IFCRELAGGREGATES), (rid) => {
    const rel = api.GetLine(model, rid);
    const to = refId(rel.RelatingObject);
    for (const e of rel.RelatedObjects ?? []) partOf.set(refId(e), to);
  });
  each(api.GetLineIDsWithType(model, W.IFCBUILDINGSTOREY), (sid) => {
    const s = api.GetLine(model, sid);
    const elevation = textOf(s.Elevation);
    storeys.set(sid, { name: String(textOf(s.Name) || 'Storey #' + sid),
      elevation: typeof elevation === 'number' && Number.isFinite(elevation) ? elevation : null });
  });
  return { containedIn, partOf, storeys };
}

// The storey of a product: its containing structure, then up the aggregation chain until a
// storey; each id visited once, so a cyclic file cannot hold the walk.
export function storeyOf(id, { containedIn, partOf, storeys }) {
  let at = containedIn.get(id);
  const seen = new Set();
  while (at !== undefined && at !== null && !seen.has(at)) {
    if (storeys.has(at)) return at;
    seen.add(at);
    at = partOf.get(at);
  }
  return 0;
}

// Geometry request: answers the reply and its transfer list; posts progress through `post`.
export function readGeometry(api, W, model, post) {
  post({ action: 'progress', percent: 10 });
  const structure = readStructure(api, W, model);
  const known = knownClassNames(W);
  const classOf = new Map();
  const objects = [], geometry = [], placements = [];
  const seenGeometry = new Set();
  const wasmBuffer = api.wasmModule?.HEAPU8?.buffer;
  api.StreamAllMeshes(model, (mesh) => {
    const id = mesh.expressID;
    const line = api.GetLine(model, id);
    if (!classOf.has(line.type)) classOf.set(line.type, schemaCaseName(api.GetNameFromTypeCode(line.type), known));
    const cls = classOf.get(line.type);
    const storeyId = storeyOf(id, structure);
    const storey = structure.storeys.get(storeyId);
    objects.push({ id, name: String(textOf(line.Name) || '#' + id), class: cls, globalId: String(textOf(line.GlobalId)),
      storey: storey ? storey.name : UNASSIGNED, storeyId: storey ? storeyId : 0, storeyElevation: storey ? storey.elevation : null });
    each(mesh.geometries, (pg) => {
      const gid = pg.geometryExpressID;
      if (!seenGeometry.has(gid)) {
        seenGeometry.add(gid);
        const g = api.GetGeometry(model, gid);
        try {
          const vertices = ownedCopy(api.GetVertexArray(g.GetVertexData(), g.GetVertexDataSize()), Float32Array, wasmBuffer);
          const index = ownedCopy(api.GetIndexArray(g.GetIndexData(), g.GetIndexDataSize()), Uint32Array, wasmBuffer);
          geometry.push({ id: gid, vertices, index });
        } finally {
          g.delete();
        }
      }
      const c = pg.color;
      placements.push({ id, geometry: gid, matrix: Array.from(pg.flatTransformation), color: { x: c.x, y: c.y, z: c.z, w: c.w }, class: cls });
    });
    if (objects.length % 100 === 0) post({ action: 'progress', percent: Math.min(85, 15 + objects.length / 100) });
  });
  const transfer = [];
  for (const g of geometry) transfer.push(g.vertices.buffer, g.index.buffer);
  return { reply: { action: 'geometry', objects, geometry, placements, closed: true }, transfer };
}

// Properties request for one object.
export async function readProperties(api, W, model, id) {
  const line = api.GetLine(model, id);
  const types = await api.properties.getTypeProperties(model, id, true);
  const sets = [...await api.properties.getPropertySets(model, id, true)];
  for (const t of types) for (const s of t?.HasPropertySets ?? []) if (s && typeof s === 'object') sets.push(s);
  const assignments = [];
  each(api.GetLineIDsWithType(model, W.IFCUNITASSIGNMENT), (uid) => assignments.push(api.GetLine(model, uid, true)));
  const units = modelUnits(assignments);
  return { action: 'properties', id, name: String(textOf(line?.Name)), globalId: String(textOf(line?.GlobalId)),
    type: types.map((t) => String(textOf(t?.Name))).join(', '), groups: propertyGroups(sets, units), closed: true };
}

// One message: create the API, initialise it, open the model, serve, close. `env`: {W, source
// (the byte source, or a function that makes it), post(message, transfer), wasmPath (absolute
// folder address, or none for the library's own)}.
export async function serveRequest(request, env) {
  const { W, post } = env;
  let api = null, model = -1;
  try {
    const source = typeof env.source === 'function' ? env.source() : env.source;
    api = new W.IfcAPI();
    if (env.wasmPath) api.SetWasmPath(env.wasmPath, true);
    await api.Init();
    model = openModel(api, source);
    let out;
    if (request?.action === 'properties') out = { reply: await readProperties(api, W, model, Number(request.id)), transfer: [] };
    else out = readGeometry(api, W, model, (m) => post(m));
    api.CloseModel(model);
    model = -1;
    if (out.reply.action === 'geometry') out.reply.sentAt = Date.now();
    post(out.reply, out.transfer);
  } catch (e) {
    if (api && model >= 0) { try { api.CloseModel(model); } catch { /* already gone */ } }
    post({ action: 'error', error: e?.message ?? String(e) });
  }
}
