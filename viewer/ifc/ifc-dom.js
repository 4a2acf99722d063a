// The IFC model's panels: the storey and class tree in the Model tree list, and one object's
// properties in the Properties panel. Every text from the file goes in as text, never as markup.
import { storeyIds } from './ifc-tree.js';
import { rowText } from './ifc-props.js';

const el = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = String(text);
  return e;
};

// Fills `list` with the tree (storeyTree order). hooks: {nameOf(id), onSelect(id),
// onStorey(ids, visible)}. Answers {root, mark(id), sync(isVisible)}: `mark` makes one object's
// button the current one (opening its sections), `sync` checks each storey box exactly when all
// its objects are visible.
export function renderTree(list, tree, hooks) {
  const root = el('div', 'ifc-tree');
  const storeys = [];
  const classOfId = new Map();
  for (const s of tree) {
    const sec = el('details', 'ifc-storey');
    sec.open = true;
    const head = el('summary', 'ifc-storey-h');
    const box = el('input', 'ifc-storey-cb');
    box.type = 'checkbox';
    box.checked = true;
    box.setAttribute('aria-label', 'Show ' + s.name);
    box.title = 'Show ' + s.name;
    box.addEventListener('click', (ev) => ev.stopPropagation());
    const ids = storeyIds(s);
    box.addEventListener('change', () => hooks.onStorey(ids, box.checked));
    head.append(box, el('span', 'ifc-storey-name', s.name));
    sec.append(head);
    for (const c of s.classes) {
      const cs = el('details', 'ifc-class');
      cs.append(el('summary', 'ifc-class-h', c.class + ' (' + c.ids.length + ')'));
      const entry = { sec: cs, storey: sec, ids: c.ids, buttons: null };
      const fill = () => {
        if (entry.buttons) return;
        entry.buttons = new Map();
        for (const id of c.ids) {
          const b = el('button', 'ifc-object', hooks.nameOf(id));
          b.type = 'button';
          b.addEventListener('click', () => hooks.onSelect(id));
          entry.buttons.set(id, b);
          cs.append(b);
        }
      };
      entry.fill = fill;
      cs.addEventListener('toggle', () => { if (cs.open) fill(); });
      for (const id of c.ids) classOfId.set(id, entry);
      sec.append(cs);
    }
    storeys.push({ box, ids });
    root.append(sec);
  }
  list.replaceChildren(root);
  let current = null;
  return {
    root,
    mark(id) {
      current?.classList.remove('current');
      current?.removeAttribute('aria-current');
      current = null;
      const entry = classOfId.get(id);
      if (!entry) return;
      entry.fill();
      entry.sec.open = true;
      entry.storey.open = true;
      current = entry.buttons.get(id);
      current.classList.add('current');
      current.setAttribute('aria-current', 'true');
      current.scrollIntoView?.({ block: 'nearest' });
    },
    sync(isVisible) {
      for (const s of storeys) s.box.checked = s.ids.every(isVisible);
    },
  };
}

// The Properties panel of one object: basic rows, then one open section per property group.
// record: {name, class, globalId, storey}; reply: the worker's properties reply, or null while
// it is loading; error: a message to add as an "Error" row.
export function propertiesView(record, reply, error) {
  const box = el('div', 'ifc-props');
  const row = (k, v) => {
    const r = el('div', 'ifc-prop info-row');
    r.append(el('span', 'ifc-prop-k', k), el('span', 'ifc-prop-v', v));
    return r;
  };
  box.append(row('Name', record.name), row('IFC class', record.class), row('GlobalId', record.globalId), row('Storey', record.storey),
    row('Type', reply ? reply.type || '\u2014' : 'Loading\u2026'));
  if (error !== undefined && error !== null) box.append(row('Error', error));
  for (const g of reply?.groups ?? []) {
    const sec = el('details', 'ifc-pset');
    sec.open = true;
    sec.append(el('summary', 'ifc-pset-h', g.name));
    for (const r of g.rows) sec.append(row(r.name, rowText(r)));
    box.append(sec);
  }
  return box;
}
