// Property sets and quantity sets of one IFC object as display rows: the value of each property,
// the kind of quantity it measures and its unit. Works on the plain objects web-ifc answers for
// recursively read lines ({value, type, name} values, expanded references).

// A text taken from the library: its `value` member when it has one, else the value itself.
export function textOf(v) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'object' && 'value' in v) return v.value ?? '';
  return v;
}

// "MILLI METRE", or "METRE" without a prefix; empty for a unit without a name (a derived unit).
export function unitText(unit) {
  if (!unit || typeof unit !== 'object' || unit.Name === null || unit.Name === undefined) return '';
  const prefix = String(textOf(unit.Prefix) ?? '');
  return (prefix + ' ' + String(textOf(unit.Name))).trim();
}

// Unit kind -> text, from the units of every unit assignment (each read recursively).
export function modelUnits(assignments) {
  const out = {};
  for (const a of assignments) {
    for (const u of a?.Units ?? []) {
      const kind = textOf(u?.UnitType);
      if (kind) out[kind] = unitText(u);
    }
  }
  return out;
}

const LENGTH_WORDS = ['Length', 'Height', 'Width', 'Depth'];

// The kind a value member's name gives ("LengthValue" -> "LENGTHUNIT").
export function kindOfMember(member) {
  if (member.includes('Area')) return 'AREAUNIT';
  if (member.includes('Volume')) return 'VOLUMEUNIT';
  if (LENGTH_WORDS.some((w) => member.includes(w))) return 'LENGTHUNIT';
  if (member.includes('Weight')) return 'MASSUNIT';
  return '';
}

// The kind inferred from the value's type name or the row's name. web-ifc names value types in
// upper case ("IFCLENGTHMEASURE"), so the type name is compared without regard to case.
export function kindOfValue(value, rowName) {
  const typeName = String((value && typeof value === 'object' && (value.name ?? value.constructor?.name)) || '').toLowerCase();
  if (typeName.includes('length') || LENGTH_WORDS.some((w) => rowName.includes(w))) return 'LENGTHUNIT';
  if (typeName.includes('area')) return 'AREAUNIT';
  if (typeName.includes('volume')) return 'VOLUMEUNIT';
  return '';
}

// The member that holds a property's value: NominalValue, else the first "...Value" member.
function valueMember(p) {
  if (p.NominalValue !== null && p.NominalValue !== undefined) return 'NominalValue';
  return Object.keys(p).find((k) => k.endsWith('Value') && p[k] !== null && p[k] !== undefined) ?? null;
}

export function propertyRow(p, units) {
  const name = String(textOf(p?.Name));
  const member = valueMember(p ?? {});
  const value = member ? p[member] : null;
  const kind = (member && kindOfMember(member)) || kindOfValue(value, name);
  const own = unitText(p?.Unit);
  return { name, value: member ? textOf(value) : '', unit: own || (kind && units[kind]) || '' };
}

// One group per property set or quantity set: {name, rows}.
export function propertyGroups(sets, units) {
  return sets.map((set) => ({
    name: String(textOf(set?.Name)),
    rows: (set?.HasProperties ?? set?.Quantities ?? []).filter((p) => p && typeof p === 'object').map((p) => propertyRow(p, units)),
  }));
}

// The row's display text: value, a blank and the unit, trimmed.
export function rowText(row) {
  return (String(row.value) + ' ' + String(row.unit ?? '')).trim();
}
