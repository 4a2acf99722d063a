// The measurement tool's controls, record list and snap cursor in the page (styled by the reader
// shell's style sheet). Names come from the user and go into the document as text only.

export const HELP_START = ['Vertex \u25a1 \u00b7 Midpoint \u25b3 \u00b7 Edge \u00d7 \u00b7 Face \u25c7 \u00b7 Arc center \u2299', 'Shift locks nearest axis \u00b7 Esc cancels'];
export const MODE_CAPTIONS = [['Distance', 'Distance'], ['Angle', 'Angle'], ['Area', 'Face area']];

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
  const help = make('div', { id: 'measure-help' }, [HELP_START[0], make('br'), HELP_START[1]]);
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
    return make('div', { className: 'measurement-row' }, [name, make('b', { className: 'measurement-value', text: valueText(r) }), del]);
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
