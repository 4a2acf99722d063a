// The IFC worker (a module worker, one request per worker): reads the chosen file with web-ifc
// and answers the model's geometry or one object's properties. The library pulls byte ranges
// from the browser file as it needs them, so the file is never held in memory whole.
import * as WebIFC from './vendor/web-ifc/web-ifc-api.js';
import { serveRequest } from './ifc/ifc-read.js';

function fileSource(file) {
  const reader = new FileReaderSync();
  return {
    size: file.size,
    read: (offset, length) => new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, Math.min(file.size, offset + length)))),
  };
}

self.onmessage = (ev) => {
  const request = ev.data ?? {};
  serveRequest(request, {
    W: WebIFC,
    source: () => fileSource(request.file),
    wasmPath: new URL('./vendor/web-ifc/', import.meta.url).href,
    post: (message, transfer) => self.postMessage(message, transfer ?? []),
  });
};
