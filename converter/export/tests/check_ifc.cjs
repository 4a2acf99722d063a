// Opens an IFC file with web-ifc and checks that it finds the sample building's elements, their
// geometry and the door's property set.
// usage: node check_ifc.cjs NODE_MODULES_DIR FILE
'use strict';
const fs = require('fs');
const path = require('path');

const [modulesDir, file] = process.argv.slice(2);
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

  // Each expected element: its class, its name, and the triangles and distinct corners of its mesh.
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

  // The wall box spans 4 m x 3 m x 0.2 m in the scene's glTF axes; with Z up and millimetres
  // its height (scene y, 3 m) is IFC z. web-ifc hands out Y-up coordinates, so it reads back
  // as y from 0 to 3000 in its own frame; the file's z extent is checked in its text instead.
  const wallPoints = api.GetLineIDsWithType(model, WebIFC.IFCCARTESIANPOINTLIST3D);
  const first = api.GetLine(model, wallPoints.get(0));
  const zs = first.CoordList.map((p) => p[2].value);
  if (Math.min(...zs) !== 0 || Math.max(...zs) !== 3000) fail(`wall z range ${Math.min(...zs)}..${Math.max(...zs)}`);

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
