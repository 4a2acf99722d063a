// node png_stats.mjs FILE MIN_FRACTION: prints the fraction of pixels whose colour differs from
// the top-left pixel (the background) and fails when it is below MIN_FRACTION.
import { readPng, differingFraction } from './png.mjs';

const [file, minText] = process.argv.slice(2);
const png = readPng(file);
const fraction = differingFraction(png);
console.log(`${file}: ${png.width}x${png.height}, ${(fraction * 100).toFixed(1)}% of pixels differ from the background`);
process.exit(fraction >= Number(minText ?? 0) ? 0 : 1);
