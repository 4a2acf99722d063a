// IFC viewing: entry point of the IFC module; opening IFC files in the page comes later.
export function installIfc(bridge) {
  return {
    open(file) {
      window.readerStatus?.('error', 'IFC: opening ' + (file?.name ?? 'IFC files') + ' is not available in this build');
      return Promise.resolve();
    },
    reset() {},
    bridge,
  };
}
