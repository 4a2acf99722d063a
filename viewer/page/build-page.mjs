// Joins viewer/page/index.template.html and viewer/core/*.js (in name order) into the served
// start page, whose one inline module holds the core (the start-page rewrite works on it).
//   node viewer/page/build-page.mjs OUT.html   write the page (the build writes
//                                               build/viewer/index.html, which the shell embeds)
//   node viewer/page/build-page.mjs --check    fail when the rewrite's search texts do not occur
//                                               in the joined page as often as expected
import { readFileSync, readdirSync, writeFileSync, renameSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { REPO, loadReplacements, EXPECTED_COUNTS, countOccurrences } from './rewrite.mjs';

const VIEWER = path.join(REPO, 'viewer');
const MARK = '/*@@CORE@@*/';

export function buildPage() {
  const template = readFileSync(path.join(VIEWER, 'page/index.template.html'), 'utf8');
  const dir = path.join(VIEWER, 'core');
  const parts = readdirSync(dir).filter((f) => f.endsWith('.js')).sort()
    .map((f) => `// ---- core/${f} ----\n` + readFileSync(path.join(dir, f), 'utf8').replace(/\n*$/, '\n'));
  const at = template.indexOf(MARK);
  if (at < 0) throw new Error('template has no core mark');
  return template.slice(0, at) + parts.join('\n') + template.slice(at + MARK.length + 1);
}

export function checkSearchTexts(html) {
  const problems = [];
  loadReplacements().forEach((r, i) => {
    const n = countOccurrences(html, r.search);
    if (n !== EXPECTED_COUNTS[i])
      problems.push(`search text ${i + 1} occurs ${n} times, expected ${EXPECTED_COUNTS[i]}: ${JSON.stringify(r.search.slice(0, 60))}`);
  });
  return problems;
}

function main(args) {
  const html = buildPage();
  const problems = checkSearchTexts(html);
  for (const p of problems) console.error(p);
  if (problems.length) process.exit(1);
  if (args.includes('--check')) return;
  const out = args[0];
  if (!out) {
    console.error('usage: build-page.mjs OUT.html | --check');
    process.exit(2);
  }
  mkdirSync(path.dirname(out), { recursive: true });
  writeFileSync(out + '.tmp', html);
  renameSync(out + '.tmp', out);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main(process.argv.slice(2));
