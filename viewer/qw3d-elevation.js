// Elevation drawings: registration entry point; the dialog and its engine come later.
export function registerElevation(options = {}) {
  if (typeof options.getModel !== 'function') throw new Error('registerElevation requires getModel().');
  const host = options.host ?? document.body;
  let button = options.button;
  if (!button) {
    button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Elevations';
    host.appendChild(button);
  }
  const controller = {
    button, client: null, plan: null, slices: [],
    open() {},
    refresh() {},
    dispose() {},
  };
  return controller;
}
