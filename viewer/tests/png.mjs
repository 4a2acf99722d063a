// Reads 8-bit RGB or RGBA PNG files without interlacing (what the page's canvas export and the
// window driver's screenshots write) into raw pixels, for checks on what a picture shows.
import { readFileSync, writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

// {width, height, channels, pixels}: pixels row by row, `channels` bytes each (RGB or RGBA).
export function readPng(file) {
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
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)], src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0, b = y ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][f];
      pixels[y * stride + x] = (src[x] + pred) & 255;
    }
  }
  return { width, height, channels, pixels };
}

// The fraction of pixels whose colour differs from the top-left pixel (the background) by more
// than a small tolerance.
export function differingFraction({ width, height, channels, pixels }) {
  let differ = 0;
  for (let i = 0; i < width * height; i++) {
    const o = i * channels;
    if (Math.abs(pixels[o] - pixels[0]) + Math.abs(pixels[o + 1] - pixels[1]) + Math.abs(pixels[o + 2] - pixels[2]) > 24) differ++;
  }
  return differ / (width * height);
}

// The share of non-background pixels on the page's canvas in a real window (`win` from the
// window driver), read back at once; the picture is kept at `file` to look at after a failure.
export async function canvasFraction(win, file) {
  const url = await win.eval(() => window.reader.screenshot());
  writeFileSync(file, Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  return differingFraction(readPng(file));
}
