// Side files beside the model, read and written through the shell's text-file commands
// (`write_text_file` replaces a file through a temporary file and a rename). For one file every
// read and every read-modify-write runs after the previous one has finished, so two saves
// started together both land. A file that exists but is not a JSON object is never written
// over: its text is first kept under a new name beside it and the user is told; a file that
// exists but cannot be read at all is left alone and nothing is written to it.

export const errText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));
const fileName = (p) => String(p).split(/[\\/]/).pop();

// The shell's text for a file or folder that does not exist ("... (os error 2)", or 3 for a
// missing folder on Windows).
export const isMissingError = (msg) => /\(os error [23]\)\s*$/.test(msg);

export class SideFileError extends Error {}

// "House.bim.json" at 2026-08-24 10:15:00 -> "House.bim.json.unreadable-20260824-101500".
export function asideName(path, date) {
  const two = (n) => String(n).padStart(2, '0');
  const stamp = date.getFullYear() + two(date.getMonth() + 1) + two(date.getDate()) + '-' +
    two(date.getHours()) + two(date.getMinutes()) + two(date.getSeconds());
  return path + '.unreadable-' + stamp;
}

// invoke(command, args) -> promise (rejects with the error text); notify(text) tells the user.
export function createSideFiles({ invoke, notify = () => {}, now = () => new Date() }) {
  const chains = new Map();
  const setAside = new Map();

  function serial(path, job) {
    const run = (chains.get(path) ?? Promise.resolve()).then(job);
    const tail = run.catch(() => {});
    chains.set(path, tail);
    tail.then(() => { if (chains.get(path) === tail) chains.delete(path); });
    return run;
  }

  async function exists(path) {
    try { await invoke('read_text_file', { path }); return true; } catch (e) { return !isMissingError(errText(e)); }
  }

  async function keepAside(path, text) {
    let to = asideName(path, now());
    for (let n = 2; await exists(to); n++) {
      if (n > 99) throw new SideFileError('no free name beside ' + fileName(path));
      to = asideName(path, now()) + '-' + n;
    }
    await invoke('write_text_file', { path: to, contents: text });
    setAside.set(path, text);
    return to;
  }

  // {state: "ok", doc} | {state: "missing"} (no file, an empty one, or one already set aside)
  // | {state: "aside", to} (the damaged text is kept under `to`) | {state: "unreadable", error}.
  async function readNow(path) {
    let text;
    try {
      text = await invoke('read_text_file', { path });
    } catch (e) {
      const error = errText(e);
      if (isMissingError(error)) return { state: 'missing' };
      notify('Could not read ' + fileName(path) + ': ' + error + ' \u2014 it is left as it is and BIM changes are not saved');
      return { state: 'unreadable', error };
    }
    text = String(text);
    if (!text.trim() || setAside.get(path) === text) return { state: 'missing' };
    let doc;
    try { doc = JSON.parse(text); } catch { doc = undefined; }
    if (doc !== null && typeof doc === 'object' && !Array.isArray(doc)) { setAside.delete(path); return { state: 'ok', doc }; }
    let to;
    try {
      to = await keepAside(path, text);
    } catch (e) {
      const error = 'it is damaged and could not be kept aside (' + errText(e) + ')';
      notify('Could not read ' + fileName(path) + ': ' + error + ' \u2014 it is left as it is and BIM changes are not saved');
      return { state: 'unreadable', error };
    }
    notify(fileName(path) + ' was damaged (not a JSON object): kept as ' + fileName(to) + '; a new one is written on the next save');
    return { state: 'aside', to };
  }

  return {
    read: (path) => serial(path, () => readNow(path)),
    // change(readResult) -> the whole document to write, or undefined to write nothing.
    // Rejects with a SideFileError when the file exists but cannot be read, or with the
    // write's error text.
    update: (path, change) => serial(path, async () => {
      const r = await readNow(path);
      if (r.state === 'unreadable') throw new SideFileError('Not saved: ' + fileName(path) + ' could not be read (' + r.error + ')');
      const doc = change(r);
      if (doc === undefined) return undefined;
      await invoke('write_text_file', { path, contents: JSON.stringify(doc) });
      return doc;
    }),
    idle: (path) => chains.get(path) ?? Promise.resolve(),
  };
}
