// node png_stats.mjs FILE MIN_FRACTION: prints the fraction of pixels whose colour differs from
// the top-left pixel (the background) and fails when it is below MIN_FRACTION. Reads 8-bit
// RGB or RGBA PNG files without interlacing, as the page's canvas export writes them.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

const [file, minText] = process.argv.slice(2);
const buf = readFileSync(file);
if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error(file + ': not a PNG');
let at = 8, width = 0, height = 0, channels = 0;
const idat = [];
while (at < buf.length) {
  const len = buf.readUInt32BE(at), type = buf.toString('latin1', at + 4, at + 8);
  const data = buf.subarray(at + 8, at + 8 + len);
  if (type === 'IHDR') {
    width = data.readUInt32BE(0); height = data.readUInt32BE(4);
    if (data[8] !== 8 || data[12] !== 0) throw new Error(file + ': only 8-bit, non-interlaced PNG');
    channels = { 2: 3, 6: 4 }[data[9]];
    if (!channels) throw new Error(file + ': colour type ' + data[9]);
  } else if (type === 'IDAT') idat.push(data);
  at += 12 + len;
}
const raw = inflateSync(Buffer.concat(idat));
const stride = width * channels;
const px = Buffer.alloc(stride * height);
for (let y = 0; y < height; y++) {
  const f = raw[y * (stride + 1)], src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
  for (let x = 0; x < stride; x++) {
    const a = x >= channels ? px[y * stride + x - channels] : 0, b = y ? px[(y - 1) * stride + x] : 0;
    const c = x >= channels && y ? px[(y - 1) * stride + x - channels] : 0;
    const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][f];
    px[y * stride + x] = (src[x] + pred) & 255;
  }
}
let differ = 0;
for (let i = 0; i < width * height; i++) {
  const o = i * channels;
  if (Math.abs(px[o] - px[0]) + Math.abs(px[o + 1] - px[1]) + Math.abs(px[o + 2] - px[2]) > 24) differ++;
}
const fraction = differ / (width * height);
console.log(`${file}: ${width}x${height}, ${(fraction * 100).toFixed(1)}% of pixels differ from the background`);
process.exit(fraction >= Number(minText ?? 0) ? 0 : 1);
