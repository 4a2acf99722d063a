// The native shell in the real moxilyn window: downloads the page starts go through the native
// save dialog (driven with real keys), the folder chooser takes a typed folder, links go to the
// desktop's handler (a recorder registered in the private user folders) for http, https and
// mailto only, and the page is refused the plugin commands outside the main window's grant.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchWindow, REPO } from './window_driver.mjs';

let win, opened;

// A desktop handler for web and mail links that writes each link it is given to a file.
function registerLinkRecorder(folders) {
  opened = path.join(folders.state, 'opened.txt');
  const script = path.join(folders.state, 'open-link.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(path.join(folders.data, 'applications'), { recursive: true });
  writeFileSync(path.join(folders.data, 'applications', 'link-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Link recorder\nExec=${script} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n');
  writeFileSync(path.join(folders.config, 'mimeapps.list'), '[Default Applications]\n' +
    ['http', 'https', 'mailto'].map((s) => `x-scheme-handler/${s}=link-recorder.desktop\n`).join(''));
}

async function openedLinks(count) {
  for (let i = 0; i < 100; i++) {
    const lines = existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : [];
    if (lines.length >= count) return lines;
    await new Promise((r) => setTimeout(r, 100));
  }
  return existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : [];
}

const CSV = 'Type,Value\nDistance,1 234 mm\n';

// Starts a download the way the page's own tools do: a link with a download name, clicked;
// `href` null stands for a blob: address of the CSV text.
function startDownload(href, name) {
  return win.eval((h, n, csv) => {
    const a = document.createElement('a');
    a.href = h ?? URL.createObjectURL(new Blob([csv], { type: 'text/csv;charset=utf-8' }));
    a.download = n;
    document.body.appendChild(a);
    a.click();
    a.remove();
  }, href, name, CSV);
}

// Waits for a download to land (the web view writes it after the dialog has closed).
async function landed(file, unlike) {
  for (let i = 0; i < 50; i++) {
    if (existsSync(file) && (unlike === undefined || readFileSync(file, 'utf8') !== unlike)) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return existsSync(file) ? readFileSync(file) : null;
}

before(async () => {
  win = await launchWindow({ prepare: registerLinkRecorder });
});
after(async () => {
  await win?.close();
});

test('a download starts in the save dialog at the download folder with its suggested name and is saved there', async () => {
  await startDownload(null, 'measurements ü.csv');
  const d = await win.waitForDialog({ kind: 'file-chooser', action: 'save', folder: win.downloads });
  assert.equal(d.name, 'measurements ü.csv');
  await win.dialogConfirm(d);
  await win.waitForGone(d);
  assert.equal(String(await landed(path.join(win.downloads, 'measurements ü.csv'))), CSV);
});

test('a data: download goes to the path typed into the dialog, byte for byte', async () => {
  const png = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489', 'hex');
  const target = path.join(win.scratch, 'elsewhere', 'view.png');
  mkdirSync(path.dirname(target));
  await startDownload('data:image/png;base64,' + png.toString('base64'), 'view.png');
  const d = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  assert.equal(d.name, 'view.png');
  await win.dialogTypePath(d, target);
  await win.dialogConfirm(d);
  await win.waitForGone(d);
  assert.deepEqual(await landed(target), png);
});

test('a blob address a real click opens in a new window is a download too, never a page', async () => {
  const at = await win.eval((csv) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([csv], { type: 'text/csv' }));
    a.target = '_blank';
    a.textContent = 'open';
    a.id = 'test-blank';
    Object.assign(a.style, { position: 'fixed', left: '700px', top: '400px', zIndex: 99999, padding: '20px', background: '#fff' });
    document.body.appendChild(a);
    const r = a.getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  }, CSV);
  await win.click(at[0], at[1]);
  const d = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  const target = path.join(win.scratch, 'opened.csv');
  await win.dialogTypePath(d, target);
  await win.dialogConfirm(d);
  await win.waitForGone(d);
  assert.equal(String(await landed(target)), CSV);
  assert.equal((await win.windows()).length, 1);
  assert.equal(await win.eval(() => location.href), 'moxilyn://localhost/index.html');
  await win.eval(() => document.getElementById('test-blank').remove());
});

test('a cancelled save dialog writes nothing', async () => {
  const before = readdirSync(win.downloads).sort();
  await startDownload(null, 'cancelled.csv');
  const d = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  await win.dialogCancel(d);
  await win.waitForGone(d);
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(readdirSync(win.downloads).sort(), before);
});

test('an existing file is replaced only after the dialog asked and the user said so', async () => {
  const file = path.join(win.downloads, 'plan.csv');
  writeFileSync(file, 'old plan');
  await startDownload(null, 'plan.csv');
  let d = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  await win.dialogConfirm(d);
  const ask = await win.waitForDialog({ kind: 'message' });
  assert.match(ask.text, /“plan\.csv” already exists/);
  await win.dialogCancel(ask);  // back to the save dialog
  await win.waitForGone(ask);
  await win.dialogCancel(d);
  await win.waitForGone(d);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(readFileSync(file, 'utf8'), 'old plan');

  await startDownload(null, 'plan.csv');
  d = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  await win.dialogConfirm(d);
  await win.dialogConfirm(await win.waitForDialog({ kind: 'message' }));  // Replace
  await win.waitForGone(d);
  assert.equal(String(await landed(file, 'old plan')), CSV);
  assert.deepEqual(readdirSync(win.downloads).filter((n) => n.includes('plan')), ['plan.csv']);  // no part file left
});

// GTK opens a chooser without a folder on its Recent list, where a folder chooser never takes a
// typed path; the shell starts it in the given folder, else at home.
test('a folder chooser starts in a folder and takes the folder typed into it, an existing or a new one', async () => {
  const base = path.join(win.scratch, 'folders');
  mkdirSync(path.join(base, 'existing ü'), { recursive: true });
  const cases = [
    { what: 'no default', defaultPath: undefined, starts: win.folders.home, type: path.join(base, 'existing ü') },
    { what: 'a default folder', defaultPath: base, starts: base, type: path.join(base, 'made by the chooser') },
    { what: 'a default that does not exist', defaultPath: path.join(base, 'gone'), starts: win.folders.home, type: null },
  ];
  for (const c of cases) {
    await win.eval((defaultPath) => {
      window.__folder = window.__MOXILYN__.invoke('plugin:dialog|open', { options: { directory: true, multiple: false, title: 'Folder', defaultPath } })
        .then((value) => ({ value }));
    }, c.defaultPath);
    const d = await win.waitForDialog({ kind: 'file-chooser', action: 'select-folder', title: 'Folder', folder: c.starts });
    assert.equal(d.acceptable, true, c.what);
    if (c.type) await win.dialogTypePath(d, c.type);
    await win.dialogConfirm(d);
    await win.waitForGone(d);
    assert.deepEqual(await win.waitFor(() => window.__folder), { value: c.type ?? c.starts }, c.what);
    if (c.type) assert.ok(statSync(c.type).isDirectory(), c.what);
  }
});

test('the Help links and plugin:shell|open reach the desktop handler for web and mail links only', async () => {
  const config = JSON.parse(readFileSync(path.join(REPO, 'viewer/reader/reader-config.json'), 'utf8'));
  // The reader shell's "Send Feedback" and a page call of its own.
  await win.eval(() => window.readerShell.openFeedback());
  const answers = await win.eval(async () => {
    const out = [];
    for (const url of ['mailto:support@example.com', 'file:///etc/passwd', 'javascript:alert(1)', 'http://example.com/a b']) {
      try { out.push(['ok', await window.__MOXILYN__.shell.open(url)]); } catch (e) { out.push(['refused', e]); }
    }
    return out;
  });
  assert.deepEqual(answers, [['ok', null], ['refused', 'not allowed to open file:///etc/passwd'],
    ['refused', 'not allowed to open javascript:alert(1)'], ['refused', 'not allowed to open http://example.com/a b']]);
  // A real click on a web link in the page goes out the same way.
  const at = await win.eval(() => {
    const a = document.createElement('a');
    a.href = 'https://example.com/community';
    a.textContent = 'community';
    Object.assign(a.style, { position: 'fixed', left: '700px', top: '400px', zIndex: 99999, padding: '20px', background: '#fff' });
    a.id = 'test-link';
    document.body.appendChild(a);
    const r = a.getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  });
  await win.click(at[0], at[1]);
  assert.deepEqual(await openedLinks(3), [config.feedbackUrl, 'mailto:support@example.com', 'https://example.com/community']);
  assert.equal(await win.eval(() => location.href), 'moxilyn://localhost/index.html');
  await win.eval(() => document.getElementById('test-link').remove());
});

test('plugin commands outside the main window\'s grant are refused; the asset scheme reads any local file', async () => {
  const probe = path.join(win.scratch, 'asset probe.txt');
  writeFileSync(probe, 'asset bytes');
  const r = await win.eval(async (file) => {
    const out = {};
    for (const cmd of ['plugin:fs|read_file', 'plugin:fs|write_file', 'plugin:fs|exists', 'plugin:shell|execute',
      'plugin:shell|spawn', 'plugin:process|exit', 'plugin:dialog|ask', 'plugin:window|close']) {
      try { await window.__MOXILYN__.invoke(cmd, { path: file }); out[cmd] = 'answered'; } catch (e) { out[cmd] = e; }
    }
    const res = await fetch(window.__MOXILYN__.convertFileSrc(file));
    out.asset = [res.status, await res.text()];
    return out;
  }, probe);
  for (const cmd of ['plugin:fs|read_file', 'plugin:fs|write_file', 'plugin:fs|exists', 'plugin:shell|execute',
    'plugin:shell|spawn', 'plugin:process|exit', 'plugin:dialog|ask', 'plugin:window|close']) {
    assert.equal(r[cmd], cmd + ' not allowed');
  }
  assert.deepEqual(r.asset, [200, 'asset bytes']);
  assert.equal(readFileSync(probe, 'utf8'), 'asset bytes');
});

test('the window closes with code 0 after all of it', async () => {
  assert.equal(await win.close(), 0);
});
