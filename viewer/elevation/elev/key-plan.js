// The key plan: on the plan cut, where each enabled slice cuts, how deep it looks and in which
// direction, with a legend of the file names. Draws on any 2D drawing surface with the canvas
// interface (the page's canvas, a recording canvas in tests, the batch script's raster).
import { elevationFilename, sliceShape } from './names.js';

const PALETTE = ['#d62828', '#1e5ac8', '#087f5b', '#862e9c', '#a65e00'];

const blockKey = (s) => s.block || (s.id ? String(s.id)[0] : '') || 'A';

export function drawElevationKeyPlan(canvas, plan, slices, northAngle = 0) {
  const selected = (slices ?? []).filter((s) => s.enabled !== false);
  if (!plan || selected.length === 0) throw new Error('A plan and at least one slice are needed to draw the key plan.');
  const shapes = selected.map(sliceShape);

  let [minx, miny, maxx, maxy] = plan.bounds;
  for (const sh of shapes) {
    for (const [x, y] of [...sh.near, ...sh.far]) {
      minx = Math.min(minx, x); maxx = Math.max(maxx, x); miny = Math.min(miny, y); maxy = Math.max(maxy, y);
    }
  }
  const scale = Math.min(1140 / Math.max(1, maxx - minx), 1220 / Math.max(1, maxy - miny));
  const W = 1920;
  const H = Math.max(1000, Math.ceil((maxy - miny) * scale) + 220, 190 + 65 * selected.length);
  canvas.width = W;
  canvas.height = H;
  const px = ([x, y]) => [60 + (x - minx) * scale, 150 + (maxy - y) * scale];
  const ctx = canvas.getContext('2d');
  ctx.textAlign = 'left';
  ctx.textBaseline = 'alphabetic';
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, W, H);

  ctx.fillStyle = '#15202b';
  ctx.font = 'bold 28px sans-serif';
  ctx.fillText('KEY PLAN \u2014 ' + selected.length + ' ELEVATION SLICES', 45, 42);
  ctx.font = '19px sans-serif';
  ctx.fillText('Level +' + (plan.height / 1000).toFixed(2)
    + ' m \u00b7 coloured line: cut plane \u00b7 shaded area: depth \u00b7 arrow: view direction', 45, 78);

  const blocks = [];
  for (const s of selected) if (!blocks.includes(blockKey(s))) blocks.push(blockKey(s));

  selected.forEach((s, i) => {
    const color = PALETTE[blocks.indexOf(blockKey(s)) % PALETTE.length];
    const sh = shapes[i];
    const [n0, n1] = sh.near.map(px), [f0, f1] = sh.far.map(px);
    ctx.fillStyle = color + '1c';
    ctx.beginPath();
    ctx.moveTo(n0[0], n0[1]); ctx.lineTo(n1[0], n1[1]); ctx.lineTo(f1[0], f1[1]); ctx.lineTo(f0[0], f0[1]);
    ctx.closePath();
    ctx.fill();

    ctx.strokeStyle = color;
    ctx.lineWidth = 3;
    ctx.beginPath();
    ctx.moveTo(n0[0], n0[1]); ctx.lineTo(n1[0], n1[1]);
    ctx.stroke();

    const [a0, a1] = sh.arrow.map(px);
    ctx.beginPath();
    ctx.moveTo(a0[0], a0[1]); ctx.lineTo(a1[0], a1[1]);
    ctx.stroke();
    const dir = Math.atan2(a1[1] - a0[1], a1[0] - a0[0]);
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.moveTo(a1[0], a1[1]);
    ctx.lineTo(a1[0] - 13 * Math.cos(dir - 0.5), a1[1] - 13 * Math.sin(dir - 0.5));
    ctx.lineTo(a1[0] - 13 * Math.cos(dir + 0.5), a1[1] - 13 * Math.sin(dir + 0.5));
    ctx.closePath();
    ctx.fill();

    const label = s.id ? String(s.id) : 'L' + (i + 1);
    ctx.font = 'bold 20px sans-serif';
    const tw = ctx.measureText(label).width;
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(a0[0] + 7, a0[1] - 24, tw + 10, 28);
    ctx.fillStyle = color;
    ctx.fillText(label, a0[0] + 12, a0[1] - 3);

    const y = 155 + 65 * i;
    ctx.fillText(label + '  ' + elevationFilename(s, northAngle), 1250, y);
    ctx.font = '17px sans-serif';
    ctx.fillStyle = '#445';
    ctx.fillText((s.label || 'Elevation') + ' \u00b7 depth ' + (sh.slice.depth / 1000).toFixed(2) + ' m', 1250, y + 25);
  });

  const seg = plan.segments ?? [];
  ctx.strokeStyle = '#333';
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let i = 0; i + 3 < seg.length; i += 4) {
    const [x0, y0] = px([seg[i], seg[i + 1]]), [x1, y1] = px([seg[i + 2], seg[i + 3]]);
    ctx.moveTo(x0, y0); ctx.lineTo(x1, y1);
  }
  ctx.stroke();

  const a = northAngle * Math.PI / 180;
  ctx.strokeStyle = '#111';
  ctx.fillStyle = '#111';
  ctx.lineWidth = 3;
  ctx.beginPath();
  ctx.moveTo(1140, H - 85);
  ctx.lineTo(1140 + 64 * Math.sin(a), H - 85 - 64 * Math.cos(a));
  ctx.stroke();
  ctx.font = 'bold 22px sans-serif';
  ctx.fillText('B\u1eaeC', 1140 + 82 * Math.sin(a) - 20, H - 85 - 82 * Math.cos(a));
  ctx.font = '17px sans-serif';
  ctx.fillText('North: ' + String(northAngle) + '\u00b0 from +Y', 50, H - 30);
  return canvas;
}
