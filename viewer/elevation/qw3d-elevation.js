// Elevation drawings in the page: the dialog (registerElevation), its worker client, file names
// and the key plan, shared by the dialog and the automation object.
export { registerElevation } from './elev/dialog.js';
export { createElevationClient } from './elev/client.js';
export { elevationFilename } from './elev/names.js';
export { drawElevationKeyPlan } from './elev/key-plan.js';
export { snapshotElevationModel } from './elev/snapshot.js';
