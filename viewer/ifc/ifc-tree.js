// The storey and class tree of an IFC model: objects grouped by storey and, within a storey, by
// class, both in order of first occurrence; storeys by elevation ascending, storeys without an
// elevation after those with one, ties by id, the unassigned objects (storey id 0) last.

export function storeyTree(objects) {
  const byStorey = new Map();
  for (const o of objects) {
    const sid = o.storeyId || 0;
    let s = byStorey.get(sid);
    if (!s) {
      s = { id: sid, name: o.storey, elevation: typeof o.storeyElevation === 'number' ? o.storeyElevation : null, classes: [], byClass: new Map() };
      byStorey.set(sid, s);
    }
    let c = s.byClass.get(o.class);
    if (!c) { c = { class: o.class, ids: [] }; s.byClass.set(o.class, c); s.classes.push(c); }
    c.ids.push(o.id);
  }
  const storeys = [...byStorey.values()].map(({ byClass, ...s }) => s);
  return storeys.sort(compareStoreys);
}

function compareStoreys(a, b) {
  if ((a.id === 0) !== (b.id === 0)) return a.id === 0 ? 1 : -1;
  const ea = a.elevation, eb = b.elevation;
  if ((ea === null) !== (eb === null)) return ea === null ? 1 : -1;
  if (ea !== null && ea !== eb) return ea - eb;
  return a.id - b.id;
}

// Every object id of a storey.
export const storeyIds = (storey) => storey.classes.flatMap((c) => c.ids);
