// The 3D view: renderer, lights, a camera framed on the assembly, orbit/pan/zoom, and
// rendering on demand (after a change, or every frame while a replay plays).
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

export function createView(container, scene) {
  const renderer = new THREE.WebGLRenderer({ antialias: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setClearColor(0xf4f4f2);
  container.appendChild(renderer.domElement);

  scene.add(new THREE.HemisphereLight(0xffffff, 0x8a8a80, 1.6));
  const sun = new THREE.DirectionalLight(0xffffff, 1.8);
  sun.position.set(0.5, 1, 0.8);
  scene.add(sun);

  const camera = new THREE.PerspectiveCamera(40, 1, 0.01, 1000);
  const controls = new OrbitControls(camera, renderer.domElement);
  let animating = () => false;
  let requested = false;
  let onFrame = () => {};

  function render() {
    requested = false;
    onFrame();
    controls.update();
    renderer.render(scene, camera);
    if (animating()) request();
  }
  function request() {
    if (!requested) {
      requested = true;
      requestAnimationFrame(render);
    }
  }
  controls.addEventListener('change', request);

  function resize() {
    const width = Math.max(1, container.clientWidth);
    const height = Math.max(1, container.clientHeight);
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    request();
  }
  new ResizeObserver(resize).observe(container);
  resize();

  return {
    renderer,
    camera,
    request,
    // Renders now (the test hook reads pixels and draw calls right after).
    render() {
      renderer.render(scene, camera);
    },
    setAnimating(isAnimating, frame) {
      animating = isAnimating;
      onFrame = frame;
      request();
    },
    // Places the camera so that the whole box is in view, looking from the front right
    // and above, and scales the clipping planes and the light to the assembly.
    frame(box) {
      const size = box.isEmpty() ? 1 : Math.max(box.getSize(new THREE.Vector3()).length(), 1e-3);
      const center = box.isEmpty() ? new THREE.Vector3() : box.getCenter(new THREE.Vector3());
      const fov = THREE.MathUtils.degToRad(camera.fov);
      // The box's bounding sphere in view, a little closer: a box fills less than its sphere.
      const distance = 0.8 * (size / 2 / Math.sin(fov / 2)) * Math.max(1, 1 / camera.aspect);
      camera.near = distance / 100;
      camera.far = distance * 100;
      camera.position.copy(center).add(new THREE.Vector3(0.6, 0.45, 0.65).normalize().multiplyScalar(distance));
      camera.updateProjectionMatrix();
      controls.target.copy(center);
      sun.position.copy(center).add(new THREE.Vector3(0.5, 1, 0.8).multiplyScalar(size));
      sun.target.position.copy(center);
      sun.target.updateMatrixWorld();
      controls.update();
      request();
    },
    drawCalls: () => renderer.info.render.calls,
    // Where an object's origin is on the page, in CSS pixels; null when it is not in view.
    screenPosition(object) {
      if (!object) return null;
      object.updateWorldMatrix(true, false);
      const p = new THREE.Vector3().setFromMatrixPosition(object.matrixWorld).project(camera);
      if (p.z < -1 || p.z > 1) return null;
      const rect = renderer.domElement.getBoundingClientRect();
      return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height };
    },
    // The colours of a square of (2 radius + 1) CSS pixels around a page position, as
    // RGBA bytes, read right after a render.
    pixels(x, y, radius) {
      renderer.render(scene, camera);
      const rect = renderer.domElement.getBoundingClientRect();
      const scale = renderer.domElement.width / rect.width;
      const gl = renderer.getContext();
      const r = Math.round(radius * scale);
      const px = Math.round((x - rect.left) * scale) - r;
      const py = renderer.domElement.height - Math.round((y - rect.top) * scale) - r;
      const data = new Uint8Array((2 * r + 1) * (2 * r + 1) * 4);
      gl.readPixels(px, py, 2 * r + 1, 2 * r + 1, gl.RGBA, gl.UNSIGNED_BYTE, data);
      return Array.from(data);
    },
  };
}
