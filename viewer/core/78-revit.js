// The Revit hand-off file (stem + ".revit.json") and the schedule (counts by category and by
// level, the Schedule panel, stem + ".schedule.csv"), both read-only views of the BIM data and
// the levels. The schedule is cached until the data changes.
import * as rvtLogic from './tools/bim/revit.js';

let schRev = 0;
let schCache = null;
function schMarkDirty() { schRev++; }

function revitBuildDoc() {
  const t0 = performance.now();
  const r = rvtLogic.buildRevitDoc({ tree: TREE, el: EL, levels: LEVELS.list, source: currentModelPath ?? '' });
  if (!r) return null;
  return { ms: performance.now() - t0, doc: r.doc, chuaGan: r.chuaGan };
}

const rvtSidePath = (make) => (currentModelPath && IS_DESKTOP && nativeInvoke ? make(currentModelPath) : null);

async function revitExport() {
  const path = rvtSidePath(bimDocs.revitPathFor);
  if (!path) { showToast('Export for Revit needs a loaded model'); return; }
  const built = revitBuildDoc();
  if (!built) { showToast('No placements to export'); return; }
  try {
    await nativeInvoke('write_text_file', { path, contents: JSON.stringify(built.doc) });
    showToast('Revit export: ' + fmtInt(built.doc.instances.length) + ' instances');
  } catch (e) {
    showToast('Export failed: ' + bimSide.errText(e));
  }
}

function scheduleData() {
  const placements = TREE.placements;
  if (schCache && schCache.rev === schRev && schCache.n > 0 && schCache.placements === placements) return schCache;
  const t0 = performance.now();
  const built = revitBuildDoc();
  if (!built) { schCache = { rev: schRev, n: 0, placements }; return null; }
  const s = rvtLogic.scheduleOf(built.doc);
  schCache = { rev: schRev, ...s, ms: performance.now() - t0, placements };
  return schCache;
}

const schNum = (n) => Math.round(n).toLocaleString('en-US');
function schEl(tag, cls, text) {
  const el = document.createElement(tag);
  if (cls) el.className = cls;
  if (text !== undefined) el.textContent = text;
  return el;
}
function schSection(title, total, rows) {
  const sec = schEl('div', 'sch-sec');
  const hd = schEl('div', 'sch-hd');
  hd.append(schEl('span', '', title), schEl('span', '', schNum(total)));
  sec.append(hd);
  for (const [name, value, nameCls] of rows) {
    const row = schEl('div', 'sch-row');
    row.append(schEl('span', 'sch-name' + (nameCls ? ' ' + nameCls : ''), name), schEl('span', '', value));
    sec.append(row);
  }
  return sec;
}

function schedulePanelLoad() {
  const box = document.getElementById('schedule-content');
  if (!box) return;
  const s = scheduleData();
  if (!s) { box.replaceChildren(schEl('div', 'pg', 'No placements to schedule.')); return; }
  const nb = '\u00a0\u00a0';
  const cats = rvtLogic.categoryRows(s, true).map(([name, n]) => [name, schNum(n) + nb + (n / s.n * 100).toFixed(1) + '%']);
  const parts = [schSection('BY CATEGORY', s.n, cats)];
  if (!s.hasLevels) parts.push(schEl('div', 'sch-no', 'No levels \u2014 use "Levels from floor stacks" in the Tree tab.'));
  else {
    const rows = rvtLogic.levelRows(s).map(([name, elev, n]) => [name, schNum(elev) + ' mm' + nb + schNum(n)]);
    if (s.noLevel) rows.push([rvtLogic.NO_LEVEL, schNum(s.noLevel), 'sch-no']);
    parts.push(schSection('BY LEVEL', s.n, rows));
  }
  box.replaceChildren(...parts);
}

async function scheduleCSV() {
  const path = rvtSidePath(bimDocs.schedulePathFor);
  if (!path) { showToast('Export CSV needs a loaded model'); return; }
  const s = scheduleData();
  if (!s) { showToast('No placements to export'); return; }
  try {
    await nativeInvoke('write_text_file', { path, contents: rvtLogic.scheduleCsv(s) });
    showToast('Schedule CSV: ' + path);
  } catch (e) {
    showToast('CSV failed: ' + bimSide.errText(e));
  }
}

Object.assign(window, { revitBuildDoc, revitExport, schMarkDirty, scheduleData, schedulePanelLoad, scheduleCSV });
