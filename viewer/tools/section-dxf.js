// The section drawing as a minimal AutoCAD R12 (AC1009) DXF: audit comments, header, layer
// table and POLYLINE entities, millimetres, no handles and no BLOCKS section.
import { DXF_COLOR_CYCLE, _dxfBase, _grpColor } from './section-groups.js';
import { fixed } from './format.js';

// R12 files are read in the drawing's code page: everything beyond ASCII goes as \U+XXXX, which
// readers turn back into the character. Control characters would end a line early.
export function dxfEscape(text) {
  let s = '';
  for (const ch of String(text)) {
    const c = ch.codePointAt(0);
    if (c < 0x20 || c === 0x7f) s += '_';
    else if (c < 0x80) s += ch;
    else if (c <= 0xffff) s += '\\U+' + c.toString(16).toUpperCase().padStart(4, '0');
    else s += '_';
  }
  return s;
}

// Sheet coordinates with 3 decimals.
export const dxfNum = (x) => fixed(x, 3);

// A polyline is written only when it has a line to show.
export const drawable = (pl) => pl.pts.length >= (pl.closed ? 3 : 2);

// The layers of a drawing: ungrouped "0", "SECTION-CUT", "SECTION-VIEW"; grouped "0" and a
// "CUT-" and a "VIEW-" layer per group in `gids` order, coloured by the cycle and the group.
export function sectionLayers(ctx, gids) {
  if (!ctx || ctx.mode === 'none') {
    return {
      layers: [{ name: '0', color: 7 }, { name: 'SECTION-CUT', color: 7 }, { name: 'SECTION-VIEW', color: 9 }],
      cutLayer: () => 'SECTION-CUT', viewLayer: () => 'SECTION-VIEW',
    };
  }
  const used = new Set(['0']);
  const layers = [{ name: '0', color: 7 }];
  const bases = new Map();
  gids.forEach((gid, i) => {
    const base = _dxfBase(ctx, gid, used);
    bases.set(gid, base);
    const [r, g, b] = _grpColor(ctx, gid);
    const color = DXF_COLOR_CYCLE[i % DXF_COLOR_CYCLE.length], trueColor = r * 65536 + g * 256 + b;
    layers.push({ name: 'CUT-' + base, color, trueColor }, { name: 'VIEW-' + base, color, trueColor });
  });
  return { layers, cutLayer: (gid) => 'CUT-' + bases.get(gid), viewLayer: (gid) => 'VIEW-' + bases.get(gid) };
}

const pair = (code, value) => code + '\n' + value + '\n';

function polylineText(pl, layer, remap) {
  const L = dxfEscape(layer);
  const parts = [pair(0, 'POLYLINE'), pair(8, L), pair(66, 1), pair(70, pl.closed ? 1 : 0), pair(10, '0.0'), pair(20, '0.0'), pair(30, '0.0')];
  for (const p of pl.pts) {
    const [x, y] = remap(p[0], p[1]);
    parts.push(pair(0, 'VERTEX'), pair(8, L), pair(10, dxfNum(x)), pair(20, dxfNum(y)), pair(30, '0.0'));
  }
  parts.push(pair(0, 'SEQEND'), pair(8, L));
  return parts.join('');
}

// Writes the drawing to `out` (push(text), awaited). cut and view: polylines {pts, closed,
// layer} in plane coordinates, turned into sheet coordinates by remap(u, v). box: {minX, minY,
// maxX, maxY} on the sheet. onProgress(count) runs before the first polyline and after each.
// Answers the numbers of cut and view polylines written.
export async function writeSectionDxf(out, { audit, box, layers, cut, view, remap, onProgress }) {
  const head = [];
  for (const line of String(audit ?? '').split('\n')) head.push(pair(999, dxfEscape(line)));
  head.push(pair(0, 'SECTION'), pair(2, 'HEADER'), pair(9, '$ACADVER'), pair(1, 'AC1009'), pair(9, '$INSUNITS'), pair(70, 4),
    pair(9, '$EXTMIN'), pair(10, dxfNum(box.minX)), pair(20, dxfNum(box.minY)), pair(30, 0),
    pair(9, '$EXTMAX'), pair(10, dxfNum(box.maxX)), pair(20, dxfNum(box.maxY)), pair(30, 0), pair(0, 'ENDSEC'));
  head.push(pair(0, 'SECTION'), pair(2, 'TABLES'), pair(0, 'TABLE'), pair(2, 'LAYER'), pair(70, layers.length));
  for (const l of layers) {
    head.push(pair(0, 'LAYER'), pair(2, dxfEscape(l.name)), pair(70, 0), pair(62, l.color));
    if (l.trueColor !== undefined) head.push(pair(420, l.trueColor));
    head.push(pair(6, 'CONTINUOUS'));
  }
  head.push(pair(0, 'ENDTAB'), pair(0, 'ENDSEC'), pair(0, 'SECTION'), pair(2, 'ENTITIES'));
  await out.push(head.join(''));
  let written = 0;
  const counts = [0, 0];
  onProgress?.(0);
  for (const [k, list] of [cut, view].entries()) {
    for (const pl of list) {
      if (!drawable(pl)) continue;
      await out.push(polylineText(pl, pl.layer, remap));
      counts[k]++;
      onProgress?.(++written);
    }
  }
  await out.push(pair(0, 'ENDSEC') + pair(0, 'EOF'));
  return { cut: counts[0], view: counts[1] };
}
