// Screen labels of the measurements: an overlay over the canvas with one SVG layer for leader
// lines. The layout runs from the tool's frame loop, returns at once when nothing it depends on
// changed, measures a label only when its text changed and writes a style only when it changes,
// so orbiting forces no per-label layout reads.
import { placeLabel, nearestOnBox, PREFERRED_OFFSET } from './layout.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

// opts: {wrap, canvas, screen(p) -> {x, y, z}, viewKey() -> text, snapBox() -> box or null}
export function createLabels(opts) {
  const overlay = document.createElement('div');
  overlay.id = 'measure-overlay';
  overlay.hidden = true;
  const svg = document.createElementNS(SVG_NS, 'svg');
  overlay.appendChild(svg);
  opts.wrap.appendChild(overlay);
  let entries = [];
  let signature = '';
  let svgSize = '';

  const set = (obj, key, value, apply) => { if (obj[key] !== value) { obj[key] = value; apply(value); } };
  const show = (e, on) => set(e, 'on', on, (v) => {
    e.el.style.visibility = v ? 'visible' : 'hidden';
    e.lead.style.visibility = v ? 'visible' : 'hidden';
  });

  // entry: {p (world point), text(), kind ("main", "X", "Y", "Z"), colour}
  function add(entry) {
    const el = document.createElement('div');
    el.className = 'measure-label';
    el.style.borderColor = entry.colour;
    el.style.visibility = 'hidden';
    const lead = document.createElementNS(SVG_NS, 'line');
    lead.setAttribute('stroke', entry.colour);
    lead.style.visibility = 'hidden';
    overlay.appendChild(el);
    svg.appendChild(lead);
    const e = { ...entry, el, lead, shown: null, w: 0, h: 0, on: false, transform: '', line: '' };
    entries.push(e);
    signature = '';
    return e;
  }

  function remove(list) {
    for (const e of list) { e.el.remove(); e.lead.remove(); }
    entries = entries.filter((e) => !list.includes(e));
    signature = '';
    if (!entries.length) overlay.hidden = true;
  }

  function layout(force = false) {
    if (!entries.length) { overlay.hidden = true; return; }
    const W = opts.canvas.clientWidth, H = opts.canvas.clientHeight;
    const snap = opts.snapBox();
    const key = [opts.viewKey(), W, H, entries.length, snap ? [snap.x, snap.y, snap.w].join(',') : ''].join('|');
    if (!force && key === signature) return;
    signature = key;
    overlay.hidden = false;
    const occupied = snap ? [{ x: snap.x - 12, y: snap.y - 28, w: snap.w + 24, h: snap.h + 40 }] : [];
    const size = W + 'x' + H;
    if (svgSize !== size) { svgSize = size; svg.setAttribute('width', W); svg.setAttribute('height', H); }
    for (const e of entries) {
      const text = e.text();
      if (text !== e.shown) {
        e.shown = text;
        e.el.textContent = text;
        e.w = e.el.offsetWidth;
        e.h = e.el.offsetHeight;
      }
    }
    for (const e of entries) {
      const s = opts.screen(e.p);
      if (!(s.z >= -1 && s.z <= 1)) { show(e, false); continue; }
      const box = placeLabel(s, e.w, e.h, PREFERRED_OFFSET[e.kind] ?? [0, 0], occupied, W, H);
      if (!box) { show(e, false); continue; }
      occupied.push(box);
      set(e, 'transform', `translate(${box.x}px, ${box.y}px)`, (v) => { e.el.style.transform = v; });
      const end = nearestOnBox(s, box);
      set(e, 'line', [s.x, s.y, end.x, end.y].join(' '), () => {
        e.lead.setAttribute('x1', s.x); e.lead.setAttribute('y1', s.y);
        e.lead.setAttribute('x2', end.x); e.lead.setAttribute('y2', end.y);
      });
      show(e, true);
    }
  }

  return { add, remove, layout, overlay, entries: () => entries };
}
