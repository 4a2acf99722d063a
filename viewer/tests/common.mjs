import os from 'node:os';
import path from 'node:path';
import fs from 'node:fs';
export const tmpDir = (tag) => fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-' + tag + '-'));
export const rmDir = (d) => fs.rmSync(d, { recursive: true, force: true });
export const state = (page) => page.evaluate(() => window.__readerTest.state());
export const toast = (page) => page.textContent('#vtoast');
// Stand-ins for page elements the layout may not carry yet (id -> tag), added once parsing has
// finished and before the core's module runs.
export const standIns = (page, ids) => page.addInitScript((ids) => {
  document.addEventListener('readystatechange', () => {
    if (document.readyState !== 'interactive') return;
    for (const [id, tag, parent] of ids) {
      if (document.getElementById(id)) continue;
      const e = document.createElement(tag);
      e.id = id;
      (document.getElementById(parent) ?? document.body).appendChild(e);
    }
  });
}, ids);
