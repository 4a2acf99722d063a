// Ray-casting library of the measurement tool: three-mesh-bvh from the lockfile, served beside
// the page under /vendor/three-mesh-bvh/. Only the BVH and its ray cast are offered.
export { MeshBVH, acceleratedRaycast } from './vendor/three-mesh-bvh/index.module.js';
