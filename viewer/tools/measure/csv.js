// The measurement list as CSV: every field quoted (inner quotes doubled), CR LF between rows,
// no line end after the last, a byte-order mark in front. Numbers unrounded in their shortest
// round-trip form (JavaScript's own: an exponent only below 1e-6 or from 1e21).
export const CSV_HEADER = ['Name', 'Type', 'Value', 'Unit', 'X_mm', 'Y_mm', 'Z_mm'];

const quote = (v) => '"' + String(v).replace(/"/g, '""') + '"';

// records: {type, raw, name, points: [[x, y, z], ...]}; unit: "mm" or "m".
export function measurementRow(r, unit) {
  let value = r.raw, u = unit;
  if (r.type === 'Angle') u = 'deg';
  else if (r.type === 'Area') { if (unit === 'm') value = r.raw / 1e6; u = unit + '\u00b2'; }
  else if (unit === 'm') value = r.raw / 1000;
  const legs = r.type === 'Distance' ? [0, 1, 2].map((k) => r.points[1][k] - r.points[0][k]) : ['', '', ''];
  return [r.name, r.type, value, u, ...legs].map((v) => quote(typeof v === 'number' ? String(v) : v));
}

export function measurementsCsv(records, unit) {
  const rows = [CSV_HEADER.map(quote), ...records.map((r) => measurementRow(r, unit))];
  return '\ufeff' + rows.map((r) => r.join(',')).join('\r\n');
}
