// Where an elevation export goes: a folder on the desktop (native no-overwrite commands), a
// folder picked in a browser that has a directory picker, or downloads. Each road answers
// { file(name) -> writer {write(text), close(), abort()}, png(name, bytes), label }.

const utf8 = new TextEncoder();
const DOWNLOAD_URL_MS = 60000;

// Desktop: the folder dialog, one existence test of every path before anything is written, then
// create-new writes. A DXF that fails while being written is removed again, so a retry into the
// same folder is not refused by the no-overwrite test; files that were there before are never
// touched (the check and the create-new write refuse them).
async function desktopFolder(invoke, names) {
  let chosen = await invoke('plugin:dialog|open', { options: { directory: true, multiple: false, title: 'Elevation folder' } });
  if (Array.isArray(chosen)) chosen = chosen[0];
  if (!chosen) throw new Error('Folder selection cancelled.');
  const folder = String(chosen).replace(/[\\/]$/, '');
  const pathOf = (name) => folder + '/' + name;
  await invoke('check_elevation_outputs', { paths: names.map(pathOf) });
  return {
    label: folder,
    async file(name) {
      const path = pathOf(name);
      let created = false;
      let last = Promise.resolve();
      return {
        write(text) {
          last = (created
            ? invoke('append_text_file', { path, contents: text })
            : invoke('write_new_elevation_file', { path, contents: Array.from(utf8.encode(text)) }).then(() => { created = true; }));
          return last;
        },
        async close() { await last; },
        async abort() {
          // The write in flight (if any) settles first: the file must not be created after it
          // was removed.
          await last.catch(() => {});
          if (!created) return;
          created = false;
          try {
            await invoke('discard_elevation_file', { path });
          } catch (e) {
            console.warn('Elevation debug: could not remove the partial file', path, e?.message ?? e);
          }
        },
      };
    },
    async png(name, bytes) {
      await invoke('write_new_elevation_file', { path: pathOf(name), contents: Array.from(bytes) });
    },
  };
}

async function pickedFolder() {
  let dir;
  try {
    dir = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch (e) {
    if (e?.name === 'AbortError') throw new Error('Folder selection cancelled.');
    throw e;
  }
  const open = async (name) => (await dir.getFileHandle(name, { create: true })).createWritable();
  return {
    label: dir.name,
    async file(name) {
      const stream = await open(name);
      return {
        write: (text) => stream.write(text),
        close: () => stream.close(),
        // Leaves the file as it was before (a newly created one empty).
        abort: () => stream.abort(),
      };
    },
    async png(name, bytes) {
      const stream = await open(name);
      await stream.write(new Blob([bytes], { type: 'image/png' }));
      await stream.close();
    },
  };
}

function download(name, blob) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_MS);
}

function downloads() {
  return {
    label: 'Download',
    async file(name) {
      const texts = [];
      return {
        write: async (text) => { texts.push(text); },
        close: async () => { download(name, new Blob(texts, { type: 'application/dxf' })); },
      };
    },
    async png(name, bytes) { download(name, new Blob([bytes], { type: 'image/png' })); },
  };
}

export async function outputFolder(invoke, names) {
  if (invoke) return desktopFolder(invoke, names);
  if (typeof window !== 'undefined' && typeof window.showDirectoryPicker === 'function') return pickedFolder();
  return downloads();
}
