// IFC fixture writer: small IFC4 files in STEP text (ISO 10303-21) from a model description.
// Spatial structure: project > site > building > storeys (aggregation), spaces aggregated into
// storeys, elements contained in a storey or a space (or in nothing). Geometry: axis-aligned boxes
// as extruded rectangles; an element with a `type` maps its type's representation, so all its
// copies share one geometry. Lengths in the description are metres; the file's length unit is
// metre or millimetre (`lengthPrefix` 'MILLI'), coordinates are written in that unit.
import { writeFileSync } from 'node:fs';
import path from 'node:path';

const GUID_CHARS = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$';

// STEP literals.
export const str = (s) => "'" + String(s).replace(/\\/g, '\\\\').replace(/'/g, "''") + "'";
const real = (v) => {
  const t = Number(v).toString();
  return /[.eE]/.test(t) ? t.replace(/e/, 'E') : t + '.';
};
const ref = (id) => '#' + id;
const list = (items) => '(' + items.join(',') + ')';

class Step {
  constructor() { this.lines = []; this.next = 1; this.guids = 0; }
  add(text) { const id = this.next++; this.lines.push('#' + id + '=' + text + ';'); return id; }
  guid() {
    let n = ++this.guids, s = '';
    for (let i = 0; i < 22; i++) { s = GUID_CHARS[n % 64] + s; n = Math.floor(n / 64); }
    return str('0' + s.slice(1));
  }
}

// Default colours (red, green, blue, transparency 0..1) by class.
const COLOURS = {
  IfcWallStandardCase: [0.8, 0.75, 0.7, 0], IfcWall: [0.8, 0.75, 0.7, 0], IfcSlab: [0.6, 0.6, 0.62, 0],
  IfcDoor: [0.55, 0.35, 0.2, 0], IfcWindow: [0.5, 0.7, 0.9, 0.6], IfcColumn: [0.7, 0.7, 0.7, 0],
};

// IFC4 argument lists after Representation for each occurrence class we write.
const TAIL = {
  IfcWallStandardCase: '$,.STANDARD.', IfcWall: '$,.STANDARD.', IfcSlab: '$,.FLOOR.', IfcColumn: '$,.COLUMN.',
  IfcBeam: '$,.BEAM.', IfcFurniture: '$,.NOTDEFINED.', IfcMember: '$,.NOTDEFINED.', IfcPlate: '$,.NOTDEFINED.',
  IfcDoor: '$,$,$,.DOOR.,.SINGLE_SWING_LEFT.,$', IfcWindow: '$,$,$,.WINDOW.,.SINGLE_PANEL.,$',
  IfcBuildingElementProxy: '$,.NOTDEFINED.',
};
const TYPE_TAIL = {
  IfcDoorType: '$,$,.DOOR.,.SINGLE_SWING_LEFT.,$,$', IfcWindowType: '$,$,.WINDOW.,.SINGLE_PANEL.,$,$',
  IfcColumnType: '$,$,.COLUMN.', IfcBeamType: '$,$,.BEAM.', IfcFurnitureType: '$,$,.NOTDEFINED.,$',
  IfcMemberType: '$,$,.NOTDEFINED.', IfcPlateType: '$,$,.NOTDEFINED.', IfcWallType: '$,$,.STANDARD.',
  IfcSlabType: '$,$,.FLOOR.', IfcBuildingElementProxyType: '$,$,.NOTDEFINED.',
};

function header(name, schema) {
  return ['ISO-10303-21;', 'HEADER;', "FILE_DESCRIPTION(('ViewDefinition [ReferenceView]'),'2;1');",
    `FILE_NAME(${str(name)},'2026-01-01T00:00:00',(''),(''),'quenwick-fixture','quenwick-fixture','');`,
    `FILE_SCHEMA(('${schema}'));`, 'ENDSEC;', 'DATA;'];
}

// A description:
// { name, lengthPrefix ('MILLI' or null), storeys: [{key, name, elevation (m, or null, or 'text')}],
//   spaces: [{key, name, storey}], types: [{key, class, name, size: [x, y, z], psets}],
//   elements: [{class, name, in (storey or space key, or null), at: [x, y, z], size | type,
//               colour: [r, g, b, transparency], psets: [{name, props: [[name, IFCTYPE, value, unitKey?]]}],
//               qsets: [{name, quantities: [[name, 'IFCQUANTITYLENGTH' | 'IFCQUANTITYAREA' | ..., value]]}]}],
//   units: extra named units {key: [UNITTYPE, PREFIX or null, NAME]} that properties refer to }
// Answers the STEP text; sets `ids` on the description to the elements' line ids, in order.
export function ifcText(d) {
  const s = new Step();
  const scale = d.lengthPrefix === 'MILLI' ? 1000 : 1;
  const L = (v) => real(v * scale);
  const origin = s.add('IFCCARTESIANPOINT((0.,0.,0.))');
  const zAxis = s.add('IFCDIRECTION((0.,0.,1.))');
  const xAxis = s.add('IFCDIRECTION((1.,0.,0.))');
  const world = s.add(`IFCAXIS2PLACEMENT3D(${ref(origin)},${ref(zAxis)},${ref(xAxis)})`);
  const context = s.add(`IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,${ref(world)},$)`);
  const units = [s.add(`IFCSIUNIT(*,.LENGTHUNIT.,${d.lengthPrefix ? '.' + d.lengthPrefix + '.' : '$'},.METRE.)`),
    s.add('IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.)'), s.add('IFCSIUNIT(*,.VOLUMEUNIT.,$,.CUBIC_METRE.)')];
  const namedUnits = {};
  for (const [key, [type, prefix, name]] of Object.entries(d.units ?? {})) {
    namedUnits[key] = s.add(`IFCSIUNIT(*,.${type}.,${prefix ? '.' + prefix + '.' : '$'},.${name}.)`);
  }
  const unitAssignment = s.add(`IFCUNITASSIGNMENT(${list(units.map(ref))})`);
  const project = s.add(`IFCPROJECT(${s.guid()},$,${str(d.name ?? 'Project')},$,$,$,$,(${ref(context)}),${ref(unitAssignment)})`);
  const rootPlacement = s.add(`IFCLOCALPLACEMENT($,${ref(world)})`);
  const site = s.add(`IFCSITE(${s.guid()},$,'Site',$,$,${ref(rootPlacement)},$,$,.ELEMENT.,$,$,$,$,$)`);
  const building = s.add(`IFCBUILDING(${s.guid()},$,'Building',$,$,${ref(rootPlacement)},$,$,.ELEMENT.,$,$,$)`);
  s.add(`IFCRELAGGREGATES(${s.guid()},$,$,$,${ref(project)},(${ref(site)}))`);
  s.add(`IFCRELAGGREGATES(${s.guid()},$,$,$,${ref(site)},(${ref(building)}))`);

  const structure = {};
  const storeys = d.storeys ?? [];
  for (const st of storeys) {
    const elev = st.elevation === null || st.elevation === undefined ? '$'
      : typeof st.elevation === 'string' ? st.elevation : L(st.elevation);
    structure[st.key] = s.add(`IFCBUILDINGSTOREY(${s.guid()},$,${st.name === null ? '$' : str(st.name)},$,$,${ref(rootPlacement)},$,$,.ELEMENT.,${elev})`);
  }
  if (storeys.length) s.add(`IFCRELAGGREGATES(${s.guid()},$,$,$,${ref(building)},${list(storeys.map((st) => ref(structure[st.key])))})`);
  for (const sp of d.spaces ?? []) {
    structure[sp.key] = s.add(`IFCSPACE(${s.guid()},$,${str(sp.name)},$,$,${ref(rootPlacement)},$,$,.ELEMENT.,.INTERNAL.,$)`);
    s.add(`IFCRELAGGREGATES(${s.guid()},$,$,$,${ref(structure[sp.storey])},(${ref(structure[sp.key])}))`);
  }

  const styles = new Map();
  const styleFor = (c) => {
    const key = c.join(',');
    if (!styles.has(key)) {
      const rgb = s.add(`IFCCOLOURRGB($,${real(c[0])},${real(c[1])},${real(c[2])})`);
      const shading = s.add(`IFCSURFACESTYLERENDERING(${ref(rgb)},${real(c[3])},$,$,$,$,$,$,.NOTDEFINED.)`);
      styles.set(key, s.add(`IFCSURFACESTYLE($,.BOTH.,(${ref(shading)}))`));
    }
    return styles.get(key);
  };
  // A box [sx, sy, sz] with its corner at the placement's origin.
  const boxSolid = ([sx, sy, sz], colour) => {
    const centre = s.add(`IFCCARTESIANPOINT((${L(sx / 2)},${L(sy / 2)}))`);
    const prof = s.add(`IFCRECTANGLEPROFILEDEF(.AREA.,$,${ref(s.add(`IFCAXIS2PLACEMENT2D(${ref(centre)},$)`))},${L(sx)},${L(sy)})`);
    const solid = s.add(`IFCEXTRUDEDAREASOLID(${ref(prof)},${ref(world)},${ref(zAxis)},${L(sz)})`);
    if (colour) s.add(`IFCSTYLEDITEM(${ref(solid)},(${ref(styleFor(colour))}),$)`);
    return solid;
  };

  const psetIds = (psets) => (psets ?? []).map((ps) => {
    const props = ps.props.map(([name, type, value, unitKey]) => {
      const v = typeof value === 'number' ? real(value) : value;
      return s.add(`IFCPROPERTYSINGLEVALUE(${str(name)},$,${type}(${v}),${unitKey ? ref(namedUnits[unitKey]) : '$'})`);
    });
    return s.add(`IFCPROPERTYSET(${s.guid()},$,${str(ps.name)},$,${list(props.map(ref))})`);
  });

  const types = {};
  for (const t of d.types ?? []) {
    const solid = boxSolid(t.size, t.colour ?? COLOURS[t.class.replace(/Type$/, '')] ?? [0.7, 0.7, 0.7, 0]);
    const rep = s.add(`IFCSHAPEREPRESENTATION(${ref(context)},'Body','SweptSolid',(${ref(solid)}))`);
    const map = s.add(`IFCREPRESENTATIONMAP(${ref(world)},${ref(rep)})`);
    const ps = psetIds(t.psets);
    const hasPsets = ps.length ? list(ps.map(ref)) : '$';
    const id = s.add(`${t.class.toUpperCase()}(${s.guid()},$,${str(t.name)},$,$,${hasPsets},(${ref(map)}),${TYPE_TAIL[t.class] ?? '$,$'})`);
    types[t.key] = { id, map, members: [] };
  }
  const mapTarget = s.add(`IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,${ref(origin)},1.,$)`);

  const contained = new Map();
  const elements = [];
  for (const e of d.elements ?? []) {
    const at = e.at ?? [0, 0, 0];
    const pt = s.add(`IFCCARTESIANPOINT((${L(at[0])},${L(at[1])},${L(at[2])}))`);
    const placement = s.add(`IFCLOCALPLACEMENT(${ref(rootPlacement)},${ref(s.add(`IFCAXIS2PLACEMENT3D(${ref(pt)},$,$)`))})`);
    let item;
    if (e.type) item = s.add(`IFCMAPPEDITEM(${ref(types[e.type].map)},${ref(mapTarget)})`);
    else item = boxSolid(e.size ?? [1, 1, 1], e.colour ?? COLOURS[e.class] ?? [0.7, 0.7, 0.7, 0]);
    const rep = s.add(`IFCSHAPEREPRESENTATION(${ref(context)},'Body',${e.type ? "'MappedRepresentation'" : "'SweptSolid'"},(${ref(item)}))`);
    const shape = s.add(`IFCPRODUCTDEFINITIONSHAPE($,$,(${ref(rep)}))`);
    const id = s.add(`${e.class.toUpperCase()}(${s.guid()},$,${e.name === null ? '$' : str(e.name)},$,$,${ref(placement)},${ref(shape)},${TAIL[e.class] ?? '$'})`);
    elements.push(id);
    if (e.type) types[e.type].members.push(id);
    if (e.in) {
      if (!contained.has(e.in)) contained.set(e.in, []);
      contained.get(e.in).push(id);
    }
    for (const p of psetIds(e.psets)) s.add(`IFCRELDEFINESBYPROPERTIES(${s.guid()},$,$,$,(${ref(id)}),${ref(p)})`);
    for (const q of e.qsets ?? []) {
      const qs = q.quantities.map(([name, type, value]) => s.add(`${type}(${str(name)},$,$,${real(value)},$)`));
      const set = s.add(`IFCELEMENTQUANTITY(${s.guid()},$,${str(q.name)},$,$,${list(qs.map(ref))})`);
      s.add(`IFCRELDEFINESBYPROPERTIES(${s.guid()},$,$,$,(${ref(id)}),${ref(set)})`);
    }
  }
  for (const [key, ids] of contained) {
    s.add(`IFCRELCONTAINEDINSPATIALSTRUCTURE(${s.guid()},$,$,$,${list(ids.map(ref))},${ref(structure[key])})`);
  }
  for (const t of Object.values(types)) {
    if (t.members.length) s.add(`IFCRELDEFINESBYTYPE(${s.guid()},$,$,$,${list(t.members.map(ref))},${ref(t.id)})`);
  }
  d.ids = elements;
  return [...header((d.name ?? 'model') + '.ifc', d.schema ?? 'IFC4'), ...s.lines, 'ENDSEC;', 'END-ISO-10303-21;', ''].join('\n');
}

export function writeIfc(dir, name, description) {
  const file = path.join(dir, name + '.ifc');
  const d = { name, ...description };
  writeFileSync(file, ifcText(d));
  description.ids = d.ids;
  return file;
}

// The house of the tests: three storeys (elevations 3.0, 0.0 and none), a space on the ground
// floor, walls, a slab, three doors of one door type, two windows, one element in no structure.
export function houseModel() {
  const wallPsets = [{ name: 'Pset_WallCommon', props: [['IsExternal', 'IFCBOOLEAN', '.T.'],
    ['Height', 'IFCREAL', 2.5], ['FireRating', 'IFCLABEL', "'REI 60'"], ['Load', 'IFCREAL', 5, 'kn']] }];
  const wallQsets = [{ name: 'Qto_WallBaseQuantities', quantities: [['Length', 'IFCQUANTITYLENGTH', 4000],
    ['NetSideArea', 'IFCQUANTITYAREA', 10.5], ['NetVolume', 'IFCQUANTITYVOLUME', 2.1]] }];
  return {
    lengthPrefix: 'MILLI',
    units: { kn: ['FORCEUNIT', 'KILO', 'NEWTON'] },
    storeys: [{ key: 'up', name: 'First floor', elevation: 3 }, { key: 'gf', name: 'Ground floor', elevation: 0 },
      { key: 'attic', name: 'Attic', elevation: null }],
    spaces: [{ key: 'hall', name: 'Hall', storey: 'gf' }],
    types: [{ key: 'door', class: 'IfcDoorType', name: 'Door 90x210', size: [0.9, 0.1, 2.1],
      psets: [{ name: 'Pset_DoorCommon', props: [['Reference', 'IFCIDENTIFIER', "'D90'"]] }] }],
    elements: [
      { class: 'IfcWallStandardCase', name: 'Wall South', in: 'gf', at: [0, 0, 0], size: [4, 0.2, 3], psets: wallPsets, qsets: wallQsets },
      { class: 'IfcWallStandardCase', name: 'Wall North', in: 'gf', at: [0, 3.8, 0], size: [4, 0.2, 3] },
      { class: 'IfcSlab', name: 'Floor slab', in: 'up', at: [0, 0, 3], size: [4, 4, 0.2] },
      { class: 'IfcDoor', name: 'Door 1', in: 'hall', at: [0.5, 0, 0], type: 'door' },
      { class: 'IfcDoor', name: 'Door 2', in: 'gf', at: [2.5, 0, 0], type: 'door' },
      { class: 'IfcDoor', name: 'Door 3', in: 'up', at: [0.5, 3.8, 3.2], type: 'door' },
      { class: 'IfcWindow', name: 'Window <b>1</b>', in: 'up', at: [2, 0, 4], size: [1.2, 0.1, 1.2] },
      { class: 'IfcWindow', name: 'Window 2', in: 'attic', at: [2, 3.8, 6.5], size: [1.2, 0.1, 1.2] },
      { class: 'IfcColumn', name: 'Loose column', in: null, at: [6, 6, 0], size: [0.3, 0.3, 3] },
    ],
  };
}

// The benchmark's model: `count` elements of `typeCount` shared types over `storeyCount` storeys,
// the types spread over `kindCount` classes.
export function gridModel({ count = 20000, typeCount = 200, storeyCount = 10, kindCount = 8 } = {}) {
  const allKinds = [['IfcColumnType', 'IfcColumn'], ['IfcDoorType', 'IfcDoor'], ['IfcWindowType', 'IfcWindow'],
    ['IfcFurnitureType', 'IfcFurniture'], ['IfcBeamType', 'IfcBeam'], ['IfcMemberType', 'IfcMember'],
    ['IfcPlateType', 'IfcPlate'], ['IfcBuildingElementProxyType', 'IfcBuildingElementProxy']];
  const kinds = allKinds.slice(0, kindCount);
  const types = [];
  for (let t = 0; t < typeCount; t++) {
    const [tc] = kinds[t % kinds.length];
    types.push({ key: 't' + t, class: tc, name: tc.slice(3) + ' ' + t, size: [0.3 + (t % 7) * 0.1, 0.2 + (t % 5) * 0.1, 0.5 + (t % 3) * 0.5] });
  }
  const storeys = [];
  for (let k = 0; k < storeyCount; k++) storeys.push({ key: 's' + k, name: 'Level ' + k, elevation: k * 3.5 });
  const side = Math.ceil(Math.sqrt(count / storeyCount));
  const elements = [];
  for (let i = 0; i < count; i++) {
    const t = i % typeCount, k = i % storeyCount, j = Math.floor(i / storeyCount);
    elements.push({ class: kinds[t % kinds.length][1], name: 'E' + i, in: 's' + k,
      at: [(j % side) * 2, Math.floor(j / side) * 2, k * 3.5], type: 't' + t });
  }
  return { lengthPrefix: 'MILLI', storeys, types, elements };
}
