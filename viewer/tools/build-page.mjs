// Joins viewer/core/*.js (in name order) into the inline module of viewer/index.html.
//   node viewer/tools/build-page.mjs           write viewer/index.html
//   node viewer/tools/build-page.mjs --check   fail when index.html is stale or the rewrite's
//                                              search texts do not occur as often as expected
import { readFileSync, readdirSync, writeFileSync, renameSync } from 'node:fs';
import path from 'node:path';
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

const out = path.join(VIEWER, 'index.html');
const html = buildPage();
const problems = checkSearchTexts(html);
if (process.argv.includes('--check')) {
  if (readFileSync(out, 'utf8') !== html) problems.push('viewer/index.html is stale: run node viewer/tools/build-page.mjs');
  for (const p of problems) console.error(p);
  process.exit(problems.length ? 1 : 0);
}
if (problems.length) { for (const p of problems) console.error(p); process.exit(1); }
writeFileSync(out + '.tmp', html);
renameSync(out + '.tmp', out);
