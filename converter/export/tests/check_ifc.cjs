// Opens an IFC file with web-ifc and checks that it finds the sample building's elements, their
// geometry and the door's property set.
// usage: node check_ifc.cjs NODE_MODULES_DIR FILE
'use strict';
const fs = require('fs');
const path = require('path');

const modulesDir = path.resolve(process.argv[2]);
const file = process.argv[3];
const WebIFC = require(path.join(modulesDir, 'web-ifc'));

function fail(message) {
  console.error(`${file}: ${message}`);
  process.exit(1);
}

async function main() {
  const api = new WebIFC.IfcAPI();
  api.SetWasmPath(path.join(modulesDir, 'web-ifc') + path.sep, true);
  await api.Init();
  const model = api.OpenModel(new Uint8Array(fs.readFileSync(file)));
  if (model < 0) fail('web-ifc could not open the file');
  if (api.GetModelSchema(model) !== 'IFC4') fail(`schema ${api.GetModelSchema(model)}, expected IFC4`);

  // Each expected element: its class, its name and the triangle count of its mesh.
  const expected = [
    { type: WebIFC.IFCWALL, name: 'mesh_0_ROOT__Wall_A_Layer0', triangles: 12 },
    { type: WebIFC.IFCDOOR, name: 'mesh_1_ROOT__Front_door_Doors', triangles: 2 },
    { type: WebIFC.IFCBUILDINGELEMENTPROXY, name: 'mesh_2_ROOT__Chair_Layer0', triangles: 1 },
  ];
  for (const e of expected) {
    const ids = api.GetLineIDsWithType(model, e.type);
    if (ids.size() !== 1) fail(`${ids.size()} elements of type ${e.type} for ${e.name}`);
    const id = ids.get(0);
    const line = api.GetLine(model, id);
    if (line.Name.value !== e.name) fail(`element ${id} is named ${line.Name.value}, expected ${e.name}`);

    const mesh = api.GetFlatMesh(model, id);
    if (mesh.geometries.size() !== 1) fail(`${e.name}: ${mesh.geometries.size()} geometries`);
    const placed = mesh.geometries.get(0);
    const geometry = api.GetGeometry(model, placed.geometryExpressID);
    const indices = geometry.GetIndexDataSize();
    if (indices !== 3 * e.triangles) fail(`${e.name}: ${indices / 3} triangles, expected ${e.triangles}`);
    const vertices = api.GetVertexArray(geometry.GetVertexData(), geometry.GetVertexDataSize());
    if (vertices.length === 0) fail(`${e.name}: no vertices`);
    for (const v of vertices) if (!Number.isFinite(v)) fail(`${e.name}: non-finite vertex value`);
    geometry.delete();
  }

  // web-ifc turns IFC's Z-up millimetres into Y-up metres, the scene's own frame: the wall
  // must come back as the scene's box (0, 0, 0)-(4, 3, 0.2).
  const wall = api.GetFlatMesh(model, api.GetLineIDsWithType(model, WebIFC.IFCWALL).get(0));
  const placed = wall.geometries.get(0);
  const geometry = api.GetGeometry(model, placed.geometryExpressID);
  const v = api.GetVertexArray(geometry.GetVertexData(), geometry.GetVertexDataSize());
  const m = placed.flatTransformation;  // column-major 4x4
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < v.length; i += 6) {  // position, then normal
    for (let r = 0; r < 3; ++r) {
      const q = m[r] * v[i] + m[4 + r] * v[i + 1] + m[8 + r] * v[i + 2] + m[12 + r];
      lo[r] = Math.min(lo[r], q);
      hi[r] = Math.max(hi[r], q);
    }
  }
  const want = [0, 0, 0, 4, 3, 0.2];
  const got = [...lo, ...hi];
  if (got.some((x, k) => Math.abs(x - want[k]) > 1e-6)) fail(`wall box ${JSON.stringify(got)}`);
  geometry.delete();

  // Only the box is a closed surface.
  const closed = api.GetLineIDsWithType(model, WebIFC.IFCTRIANGULATEDFACESET);
  const flags = [];
  for (let k = 0; k < closed.size(); ++k) flags.push(api.GetLine(model, closed.get(k)).Closed.value);
  if (JSON.stringify(flags) !== JSON.stringify([true, false, false])) fail(`closed flags ${JSON.stringify(flags)}`);

  const door = api.GetLineIDsWithType(model, WebIFC.IFCDOOR).get(0);
  const sets = await api.properties.getPropertySets(model, door, true);
  const props = {};
  for (const set of sets) for (const p of set.HasProperties) props[p.Name.value] = p.NominalValue.value;
  if (props.FireRating !== 'EI30' || props.Maker !== "O'Brien & Sons") fail(`door properties ${JSON.stringify(props)}`);

  const storeys = api.GetLineIDsWithType(model, WebIFC.IFCBUILDINGSTOREY);
  if (storeys.size() !== 1) fail(`${storeys.size()} storeys`);
  api.CloseModel(model);
  console.log(`${file}: IFC4 with wall, door and proxy, their geometry and the door's properties`);
}

main().catch((err) => fail(err && err.stack ? err.stack : String(err)));
