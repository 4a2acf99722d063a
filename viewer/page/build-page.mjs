// Joins viewer/page/index.template.html and viewer/core/*.js (in name order) into the served
// start page, whose one inline module holds the core (the start-page rewrite works on it).
//   node viewer/page/build-page.mjs OUT.html   write the page (the build writes
//                                               build/viewer/index.html, which the shell embeds)
//   node viewer/page/build-page.mjs --check    fail when the rewrite's search texts do not occur
//                                               in the joined page as often as expected
// Both also parse the page's module, as stored and as the shell serves it (with the automation
// module inserted), so a duplicate top-level name fails the build instead of killing the page.
import { readFileSync, readdirSync, writeFileSync, renameSync, mkdirSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { REPO, loadReplacements, EXPECTED_COUNTS, countOccurrences, rewriteIndex } from './rewrite.mjs';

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

const MODULE_OPEN = '<script type="module">';
export function moduleText(html) {
  const open = html.indexOf(MODULE_OPEN);
  if (open < 0) return null;
  const from = open + MODULE_OPEN.length;
  const close = html.indexOf('</script>', from);
  return close < 0 ? null : html.slice(from, close);
}

// Where line n of the module text came from: the core file whose mark precedes it.
function sourceOf(text, line) {
  const lines = text.split('\n');
  for (let i = Math.min(line, lines.length) - 1; i >= 0; i--) {
    const m = /^\/\/ ---- (core\/[\w.-]+) ----$/.exec(lines[i]);
    if (m) return `${m[1]}:${line - i - 1}`;
  }
  return `module line ${line}`;
}

// Answers the parse error of the module text (node --check), or null.
export function syntaxProblem(text, what) {
  if (text === null) return `${what}: no module script`;
  const r = spawnSync(process.execPath, ['--input-type=module', '--check'], { input: text, encoding: 'utf8' });
  if (r.status === 0) return null;
  const err = r.stderr ?? '';
  const at = /\[stdin\]:(\d+)/.exec(err);
  const msg = (/^\w*Error: .*$/m.exec(err) ?? [err.trim()])[0];
  return `${what}: ${msg}` + (at ? ` (${sourceOf(text, Number(at[1]))})` : '');
}

export function checkModules(html) {
  const automation = readFileSync(path.join(VIEWER, 'automation/qw3d-automation.js'), 'utf8');
  return [syntaxProblem(moduleText(html), 'stored page'),
    syntaxProblem(moduleText(rewriteIndex(html, automation)), 'served page')].filter(Boolean);
}

function main(args) {
  const html = buildPage();
  const problems = [...checkSearchTexts(html), ...checkModules(html)];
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
