// The samples converted by the real converter open in the page with their placement ids.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage, loadPath } from './harness.mjs';
import { REPO } from '../page/rewrite.mjs';
import { tmpDir, rmDir } from './common.mjs';

const ductrel = process.env.DUCTREL;
const samples = process.env.SAMPLES ?? path.join(REPO, 'samples');
let browser, dir;
before(async () => { browser = await launch(); dir = tmpDir('samples'); });
after(async () => { await browser.close(); rmDir(dir); });

for (const skp of fs.readdirSync(samples).filter((f) => f.endsWith('.skp'))) {
  test(skp + ' converted by ductrel opens with every placement id from its index', { skip: !ductrel && 'DUCTREL not set' }, async () => {
    const glb = path.join(dir, skp.replace(/\.skp$/, '.glb'));
    execFileSync(ductrel, [path.join(samples, skp), glb, '--textures', '--quiet'], { stdio: 'pipe' });
    const index = JSON.parse(fs.readFileSync(glb.replace(/\.glb$/, '.index.json'), 'utf8'));
    const s = await openPage({ browser, rewrite: false });
    try {
      const r = await loadPath(s.page, glb);
      assert.equal(r.ok, true, JSON.stringify(r));
      const pids = await s.page.evaluate(() => window.psState().entries.map((e) => e.pid));
      assert.ok(pids.length > 0);
      assert.equal(pids.filter((p) => p < 0).length, 0, 'every placement has an id');
      // A placement drawn in several materials has one run, and one entry, per material.
      assert.deepEqual([...new Set(pids)].sort((a, b) => a - b), index.placements.map((_, i) => i));
      assert.match(await s.page.textContent('#vtoast'), /^Model loaded/);
    } finally { await s.close(); }
  });
}
