// The section drawing as an SVG sheet at a true paper scale: millimetre size, pen widths of
// real pens, cut lines over view lines, one group per colour-by group.
import { svgScale } from './section-audit.js';
import { _groupPolys, _grpColor, _slug, rgbHex } from './section-groups.js';
import { drawable } from './section-dxf.js';
import { fixed } from './format.js';

const PEN_CUT = 0.13, PEN_VIEW = 0.07;
export const SVG_NS = 'http://www.w3.org/2000/svg';

const n2 = (x) => fixed(x, 2);
const pen = (x) => String(Number(x.toFixed(4)));

// The sheet of a drawing box {minX, minY, maxX, maxY}: scale, margin, size in millimetres
// (the margin included, so the printed scale holds) and the view box.
export function svgSheet(box) {
  const rawW = box.maxX - box.minX, rawH = box.maxY - box.minY;
  const W = rawW || 10, H = rawH || 10;
  const pad = Math.max(10, 0.02 * Math.max(rawW, rawH));
  const scale = svgScale(W, H);
  return {
    W, H, pad, scale, widthMm: (W + 2 * pad) / scale, heightMm: (H + 2 * pad) / scale,
    viewBox: [box.minX - pad, -box.maxY - pad, W + 2 * pad, H + 2 * pad],
    cutWidth: PEN_CUT * scale, viewWidth: PEN_VIEW * scale,
  };
}

function polyText(pl, remap) {
  const pts = pl.pts.map((p) => { const [x, y] = remap(p[0], p[1]); return n2(x) + ',' + n2(-y); }).join(' ');
  return (pl.closed ? '<polygon points="' : '<polyline points="') + pts + '"/>\n';
}

// SVG ids must be unique: a slug met again gets "-2", "-3" …
function uniqueSlugs(ctx, gids) {
  const used = new Set(), out = new Map();
  for (const gid of gids) {
    const name = gid === 0 ? '(unknown)' : ctx.groups.get(gid)?.name;
    const base = _slug(name) + (gid === 0 ? '-unk' : '');
    let s = base;
    for (let k = 2; used.has(s); k++) s = base + '-' + k;
    used.add(s);
    out.set(gid, s);
  }
  return out;
}

// Writes the sheet to `out` (push(text), awaited). cut and view: polylines {pts, closed, gid}
// in plane coordinates; remap(u, v) gives sheet coordinates. With a group context `ctx` (mode
// other than "none") and its `gids` the lines are grouped. Answers the polylines written.
export async function writeSectionSvg(out, { audit, box, cut, view, remap, ctx, gids }) {
  const sh = svgSheet(box);
  const comment = (String(audit ?? '') + '\nti le ban ve : 1:' + sh.scale + '  \u00b7  kho giay: ' + n2(sh.widthMm) + '\u00d7' + n2(sh.heightMm) + ' mm')
    .replace(/--/g, '- -');
  const [vx, vy, vw, vh] = sh.viewBox;
  await out.push('<?xml version="1.0" encoding="UTF-8"?>\n<!-- \n' + comment + '\n -->\n' +
    '<svg xmlns="' + SVG_NS + '" width="' + n2(sh.widthMm) + 'mm" height="' + n2(sh.heightMm) + 'mm" viewBox="' +
    [vx, vy, vw, vh].map(n2).join(' ') + '" fill="none" stroke-linecap="round" stroke-linejoin="round">\n' +
    '<rect x="' + n2(vx) + '" y="' + n2(vy) + '" width="' + n2(vw) + '" height="' + n2(vh) + '" fill="#ffffff" stroke="none"/>\n');
  const counts = { cut: 0, view: 0 };
  const group = async (open, list, kind) => {
    const draw = list.filter(drawable);
    if (!draw.length) return;
    await out.push(open + '\n');
    for (const pl of draw) { await out.push(polyText(pl, remap)); counts[kind]++; }
    await out.push('</g>\n');
  };
  if (!ctx || ctx.mode === 'none') {
    await group('<g id="section-view" stroke="#808080" stroke-width="' + pen(sh.viewWidth) + '">', view, 'view');
    await group('<g id="section-cut" stroke="#000000" stroke-width="' + pen(sh.cutWidth) + '">', cut, 'cut');
  } else {
    const slugs = uniqueSlugs(ctx, gids);
    const by = _groupPolys(cut, view);
    for (const gid of gids) {
      const stroke = '#' + rgbHex(_grpColor(ctx, gid));
      const slug = slugs.get(gid);
      await group('<g id="cut-' + slug + '" stroke="' + stroke + '" stroke-width="' + pen(sh.cutWidth) + '">', by.get('c', gid), 'cut');
      await group('<g id="view-' + slug + '" stroke="' + stroke + '" stroke-opacity="0.55" stroke-width="' + pen(sh.viewWidth) + '">',
        by.get('v', gid), 'view');
    }
  }
  await out.push('</svg>');
  return counts;
}
