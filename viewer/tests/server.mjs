// A static server for the page tests that answers like the shell's embedded scheme: the same
// keys, the same lookup and fallback, the shell's content-security policy and (optionally) the
// start-page rewrite. Local files are served under /__asset/ in place of the asset scheme.
import http from 'node:http';
import { readFileSync, statSync, createReadStream } from 'node:fs';
import path from 'node:path';
import { REPO, rewriteIndex } from '../page/rewrite.mjs';
import { buildPage } from '../page/build-page.mjs';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.png': 'image/png',
  '.glb': 'model/gltf-binary', '.txt': 'text/plain', '.woff2': 'font/woff2' };

function readTable(file) {
  return readFileSync(path.join(REPO, file), 'utf8').split('\n').map((l) => l.trim())
    .filter((l) => l && !l.startsWith('#')).map((l) => l.split('='));
}

export function pageTable() {
  // The start page is joined from its sources per request, as the build joins it.
  const table = new Map([['/index.html', null], ['/qw3d-api.js', 'viewer/automation/qw3d-api.js']]);
  for (const [k, v] of [...readTable('viewer/page-files.txt'), ...readTable('viewer/vendor.txt')]) table.set(k, v);
  return table;
}

export function shellCsp() {
  const h = readFileSync(path.join(REPO, 'shell/app/include/moxilyn/app_config.h'), 'utf8');
  const m = /kContentSecurityPolicy\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/.exec(h);
  return m[1].match(/"(?:[^"\\]|\\.)*"/g).map((l) => JSON.parse(l)).join('');
}

// The embedded-file lookup: trailing "/" dropped, empty is index.html, then key, key.html,
// key/index.html, index.html.
export function lookup(table, reqPath) {
  let p = reqPath.replace(/\/$/, '');
  if (p === '') p = '/index.html';
  for (const k of [p, p + '.html', p + '/index.html', '/index.html']) if (table.has(k)) return k;
  return null;
}

// options: {rewrite: bool}: serve the start page as the shell's rewrite leaves it
export function startServer(options = {}) {
  const table = pageTable();
  const csp = shellCsp();
  const automation = readFileSync(path.join(REPO, 'viewer/automation/qw3d-automation.js'), 'utf8');
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname.startsWith('/__asset/')) {
      const file = decodeURIComponent(url.pathname.slice('/__asset/'.length));
      let st;
      try { st = statSync(file); } catch { res.writeHead(404, { 'Access-Control-Allow-Origin': '*' }); res.end(); return; }
      if (!st.isFile()) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'Content-Length': st.size,
        'Access-Control-Allow-Origin': '*' });
      createReadStream(file).pipe(res);
      return;
    }
    const key = lookup(table, url.pathname);
    let body = key === '/index.html' ? Buffer.from(buildPage()) : readFileSync(path.join(REPO, table.get(key)));
    if (key === '/index.html' && server.rewrite) body = Buffer.from(rewriteIndex(body.toString('utf8'), automation));
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(key)] ?? 'application/octet-stream', 'Content-Security-Policy': csp });
    res.end(body);
  });
  server.rewrite = options.rewrite ?? true;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}
