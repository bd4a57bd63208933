// The viewer page: reads the glTF that the page carries, shows the scene, the assembly
// tree, the replays' timeline and the clashes along it (the page's data), and exposes window.vlxViewer for the browser test.
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { createView } from './view.js';
import { instanceStatics } from './instancing.js';
import { buildTree } from './tree.js';
import { createTimeline } from './timeline.js';
import { drawPaths } from './paths.js';
import { createClashes } from './clash.js';

const hook = { ready: false, error: null };
window.vlxViewer = hook;

function status(text) {
  document.getElementById('status').textContent = text;
}

function gltfBytes() {
  const text = document.getElementById('vlx-gltf').textContent.trim();
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

// The page's other data ({"clash": ...}, JSON in base64), or null when the page has none
// (its place left as the page was built: no base64).
function pageData() {
  const text = document.getElementById('vlx-data')?.textContent.trim() ?? '';
  if (!/^[A-Za-z0-9+/]+=*$/.test(text)) return null;
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return JSON.parse(new TextDecoder().decode(bytes));
}

function parse(buffer) {
  return new Promise((resolve, reject) => new GLTFLoader().parse(buffer, '', resolve, reject));
}

// Each glTF node's object, by the node's index.
function objectsByNode(gltf) {
  const objects = [];
  gltf.scene.traverse((object) => {
    const mapping = gltf.parser.associations.get(object);
    if (mapping && mapping.nodes !== undefined) objects[mapping.nodes] = object;
  });
  return objects;
}

// A click on the view (not the end of a drag) selects the instance under the pointer.
function pickOnClick(view, scene, ignored, onPick, instances) {
  const canvas = view.renderer.domElement;
  const raycaster = new THREE.Raycaster();
  let down = null;
  canvas.addEventListener('pointerdown', (event) => (down = { x: event.clientX, y: event.clientY }));
  canvas.addEventListener('pointerup', (event) => {
    if (!down || Math.hypot(event.clientX - down.x, event.clientY - down.y) > 4) return;
    const rect = canvas.getBoundingClientRect();
    const pointer = new THREE.Vector2(
      ((event.clientX - rect.left) / rect.width) * 2 - 1,
      -((event.clientY - rect.top) / rect.height) * 2 + 1,
    );
    raycaster.setFromCamera(pointer, view.camera);
    const hit = raycaster.intersectObject(scene, true).find((h) => h.object.isMesh && !ignored.getObjectById(h.object.id));
    if (hit) onPick(instances.objectOf(hit));
  });
}

async function start() {
  const gltf = await parse(gltfBytes());
  const json = gltf.parser.json;
  const nodes = objectsByNode(gltf);
  const scene = gltf.scene;
  const rootName = scene.children[0]?.userData.name;
  if (rootName) document.title = `${rootName} — vlxdoc view`;

  const view = createView(document.getElementById('view'), scene);
  const timeline = createTimeline(document.getElementById('timeline'), gltf, nodes, view);
  const paths = drawPaths(scene, nodes, timeline);
  view.frame(new THREE.Box3().setFromObject(scene));
  // Nodes that move, and everything below them, keep their own meshes; the rest are
  // grouped into one instanced mesh per shape.
  const moving = new Set();
  for (const node of timeline.animatedNodes) node.traverse((object) => moving.add(object));
  const instances = instanceStatics(scene, nodes, moving);
  const tree = buildTree(document.getElementById('tree'), json, nodes, (node) => {
    instances.highlight(node);
    view.request();
  });
  pickOnClick(view, scene, paths.group, (object) => {
    // The nearest glTF node at or above what was hit.
    for (let o = object; o; o = o.parent) if (tree.selectNode(o)) return;
  }, instances);
  const clashes = createClashes(document.getElementById('clashes'), document.getElementById('marks'), json, nodes, timeline,
    instances, pageData());
  timeline.onTime((t) => clashes.update(t));
  timeline.onChange(() => clashes.drawMarks?.());
  clashes.update(0);
  timeline.setTime(0);
  status('');

  Object.assign(hook, {
    instances: tree.names,
    replays: timeline.names,
    drawCalls: () => view.drawCalls(),
    time: () => timeline.time(),
    shownTime: () => document.getElementById('time').textContent,
    play: () => timeline.play(),
    pause: () => timeline.pause(),
    setTime: (t) => timeline.setTime(t),
    setSpeed: (s) => timeline.setSpeed(s),
    select: (name) => tree.select(name),
    screenPosition: (name) => view.screenPosition(nodes[tree.nodeIndex(name)]),
    pixels: (x, y, radius) => view.pixels(x, y, radius),
    render: () => view.render(),
    paths: () => paths.lines.length,
    pathColours: () => paths.lines.map((line) => `#${line.material.color.getHexString()}`),
    meshes: json.meshes?.length ?? 0,
    contacts: clashes.intervals.length,
    approaches: clashes.approaches.length,
    clashing: () => clashes.clashing(),
  });
  view.render();
  hook.ready = true;
}

start().catch((error) => {
  hook.error = String(error?.message ?? error);
  status(`This page could not show its assembly: ${hook.error}`);
  console.error(error);
});
