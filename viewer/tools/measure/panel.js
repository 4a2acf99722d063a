// The measurement tool's controls, record list and snap cursor in the page. Names come from the
// user and go into the document as text only.

const STYLE = `
#measure-overlay { position: absolute; inset: 0; pointer-events: none; overflow: hidden; z-index: 22; }
#measure-overlay[hidden] { display: none; }
#measure-overlay svg { position: absolute; left: 0; top: 0; overflow: visible; }
#measure-overlay line { stroke-width: 1; opacity: 0.75; }
.measure-label { position: absolute; left: 0; top: 0; white-space: nowrap; font: 600 13px ui-monospace, monospace;
  padding: 2px 6px; border: 1px solid; border-radius: 3px; background: var(--jx-bg, #fff); color: var(--jx-fg, #1b2733); }
#snap-cursor { position: absolute; left: 0; top: 0; pointer-events: none; z-index: 25; display: none; }
#snap-cursor.on { display: block; }
#snap-cursor .snap-ring { position: absolute; left: -6px; top: -6px; width: 12px; height: 12px; box-sizing: border-box;
  border: 2px solid var(--jx-accent, #ff7a00); }
#snap-cursor .snap-ring[data-type="midpoint"] { border: 0; background: var(--jx-accent, #ff7a00);
  clip-path: polygon(50% 0, 100% 100%, 0 100%); }
#snap-cursor .snap-ring[data-type="center"] { border-radius: 50%; }
#snap-cursor .snap-ring[data-type="face"] { transform: rotate(45deg); }
#snap-cursor .snap-label { position: absolute; left: 12px; top: -34px; white-space: nowrap; font-size: 14px; padding: 4px 7px;
  background: var(--jx-bg, #fff); }
#measure-controls { display: flex; flex-wrap: wrap; gap: 8px; margin-bottom: 12px; }
#measure-controls button.on { outline: 2px solid var(--jx-accent, #1f6fb2); }
#measure-help { white-space: pre-line; line-height: 1.5; }
.measurement-row { display: grid; grid-template-columns: 1fr 28px; gap: 5px; border-top: 1px solid var(--border, #c8d4e0); padding: 8px 0; }
.measurement-row b { font-size: 15px; }
.measurement-row button { grid-row: 1 / span 2; grid-column: 2; }
`;

export const HELP_START = 'Vertex \u25a1 \u00b7 Midpoint \u25b3 \u00b7 Edge \u00d7 \u00b7 Face \u25c7 \u00b7 Arc center \u2299\nShift locks nearest axis \u00b7 Esc cancels';
export const MODE_CAPTIONS = [['Distance', 'Distance'], ['Angle', 'Angle'], ['Area', 'Face area']];

export function injectStyle() {
  if (document.getElementById('measure-style')) return;
  const s = document.createElement('style');
  s.id = 'measure-style';
  s.textContent = STYLE;
  document.head.appendChild(s);
}

function make(tag, props = {}, children = []) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'text') el.textContent = v;
    else if (k.startsWith('aria-') || k.startsWith('data-')) el.setAttribute(k, v);
    else el[k] = v;
  }
  el.append(...children);
  return el;
}

const choice = (id, label, options) => {
  const sel = make('select', { id });
  for (const [value, text] of options) sel.appendChild(make('option', { value, text }));
  return [make('label', { htmlFor: id, text: label }), sel];
};

// Put first into the Measurements panel; handlers: {start(mode), axis(value), unit(value), csv(), clear()}.
export function buildControls(panel, h) {
  const modes = MODE_CAPTIONS.map(([mode, caption]) => {
    const b = make('button', { type: 'button', text: caption, 'data-measure': mode });
    b.addEventListener('click', () => h.start(mode));
    return b;
  });
  const [axisLabel, axis] = choice('measure-axis', 'Axis', [['', 'Free'], ['X', 'X'], ['Y', 'Y'], ['Z', 'Z']]);
  const [unitLabel, unit] = choice('measure-unit', 'Units', [['mm', 'mm'], ['m', 'm']]);
  axis.addEventListener('change', () => h.axis(axis.value));
  unit.addEventListener('change', () => h.unit(unit.value));
  const csv = make('button', { type: 'button', id: 'measure-csv', text: 'Export CSV' });
  const clear = make('button', { type: 'button', id: 'measure-clear', text: 'Clear all' });
  csv.addEventListener('click', () => h.csv());
  clear.addEventListener('click', () => h.clear());
  const help = make('div', { id: 'measure-help', text: HELP_START });
  const root = make('div', { id: 'measure-controls' }, [...modes, axisLabel, axis, unitLabel, unit, csv, clear, help]);
  panel?.prepend(root);
  return { root, modes, axis, unit, help };
}

// One row per record: the name field, the value in bold, and a delete button.
export function renderList(list, records, valueText, h) {
  if (!list) return;
  list.replaceChildren(...records.map((r) => {
    const name = make('input', { type: 'text', value: r.name, 'aria-label': 'Measurement name' });
    name.addEventListener('change', () => h.rename(r, name.value));
    const del = make('button', { type: 'button', text: '\u00d7', 'aria-label': 'Delete ' + r.name });
    del.addEventListener('click', () => h.remove(r));
    return make('div', { className: 'measurement-row' }, [name, make('div', {}, [make('b', { text: valueText(r) })]), del]);
  }));
}

// The core's snap cursor (ring and label); made here when the page has none.
export function snapCursor(wrap) {
  let c = document.getElementById('snap-cursor');
  if (!c) { c = make('div', { id: 'snap-cursor' }); wrap.appendChild(c); }
  const ring = c.querySelector('.snap-ring') ?? c.appendChild(make('div', { className: 'snap-ring' }));
  const label = c.querySelector('.snap-label') ?? c.appendChild(make('div', { className: 'snap-label' }));
  return { el: c, ring, label };
}
