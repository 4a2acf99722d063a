// Display formats of lengths, areas and angles, shared by the core and the measurement tool.
// Plain functions of numbers: Node's tests import this file directly.

// toFixed without the "-0" that a tiny negative value rounds to.
export function fixed(v, digits) {
  const t = Number(v).toFixed(digits);
  return /^-0(\.0*)?$/.test(t) ? t.slice(1) : t;
}

// unit "m": metres with 3 decimals, else millimetres with 1; `blank` puts a space before the unit
// (the measurement tool writes "12.0 mm", the core's panels "12.0mm").
export function lengthText(mm, unit, blank = true) {
  const sep = blank ? ' ' : '';
  return unit === 'm' ? fixed(mm / 1000, 3) + sep + 'm' : fixed(mm, 1) + sep + 'mm';
}

export function areaText(mm2, unit, blank = true) {
  const sep = blank ? ' ' : '';
  return unit === 'm' ? fixed(mm2 / 1e6, 4) + sep + 'm\u00b2' : fixed(mm2, 1) + sep + 'mm\u00b2';
}

export const angleText = (deg) => fixed(deg, 2) + '\u00b0';
