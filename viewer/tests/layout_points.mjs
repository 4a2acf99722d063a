// Where the page's controls sit in a 1600 x 950 window, measured in headless Chromium with the
// real page, for window tests that drive the real moxilyn window with the pointer. The embedded
// fonts make the layout the same in both web views.
//   node layout_points.mjs NAME=STATE:SELECTOR ...
//   prints:  NAME X Y LEFT TOP WIDTH HEIGHT    (the control's centre and box, window pixels)
// STATE is the page state the control is measured in: "start", "menu" (its own menu open),
// "convert" (the Convert dialog just opened), "convert-skp" (a .skp chosen in it), "convert-running" (40 lines in, the
// converter still running), "convert-done" (the run answered).
import { openPage, until } from './harness.mjs';

const LINES = 40;
const STATES = {
  start: async () => {},
  menu: async () => {},
  convert: (page) => page.evaluate(() => window.openConvertModal()),
  'convert-skp': async (page) => {
    await page.evaluate(() => { window.openConvertModal(); window.cvtBrowse(); });
    await until(page, () => !document.getElementById('cvt-run').hidden);
  },
  'convert-running': async (page) => {
    await STATES['convert-skp'](page);
    await page.evaluate(() => { window.cvtRun(); });
    await until(page, () => !!window.__bridge.held.convert_skp?.length);
    await page.evaluate((n) => {
      for (let i = 1; i <= n; i++) window.__bridge.emit('convert://progress', '[    0.0s] line ' + i);
    }, LINES);
  },
  'convert-done': async (page) => {
    await STATES['convert-running'](page);
    await page.evaluate(() => window.__bridge.release('convert_skp', { glb: '/tmp/house.glb', seconds: 3.1 }));
    await until(page, () => !document.getElementById('cvt-open').hidden);
  },
};

const wanted = process.argv.slice(2).map((a) => {
  const m = /^([A-Za-z_][A-Za-z0-9_]*)=([a-z-]+):(.+)$/.exec(a);
  if (!m || !STATES[m[2]]) throw new Error('bad point ' + a);
  return { name: m[1], state: m[2], selector: m[3] };
});
for (const state of new Set(wanted.map((w) => w.state))) {
  const s = await openPage({ viewport: { width: 1600, height: 950 },
    bridge: { desktop: true, dialogAnswer: '/tmp/house.skp', hold: ['convert_skp'], probe: { ok: true, total_mb: 1, json_mb: 0.1 } } });
  try {
    await s.page.waitForSelector('#reader-header');
    await STATES[state](s.page);
    for (const w of wanted.filter((x) => x.state === state)) {
      const el = s.page.locator(w.selector).first();
      // A menu entry is measured with its own menu open (opening one menu closes the others).
      if (state === 'menu') await el.evaluate((e) => { e.closest('details').open = true; });
      const r = await el.boundingBox();
      if (!r) throw new Error(w.selector + ' is not shown in state ' + state);
      console.log(w.name, ...[r.x + r.width / 2, r.y + r.height / 2, r.x, r.y, r.width, r.height].map(Math.round));
    }
  } finally { await s.close(); }
}
