// Measurement tool: entry point; the tool itself comes later.
export function installMeasure(ctx) {
  if (window.reader) {
    window.reader.measure = { state: () => ({ mode: null }), cancel() {}, ctx };
  }
}
