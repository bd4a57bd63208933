// Static meshes that share a shape (one geometry and material) become one InstancedMesh,
// so that the draw calls grow with the distinct parts, not with the instances. The node
// that carried such a mesh stays in the scene as an empty object with its transform, its
// name and its children; highlighting it tints its slot of the instanced mesh. A part's
// mesh of several colours is a glTF mesh of a primitive a colour, which the loader makes
// a group of one mesh a primitive under the node: each primitive is instanced on its own,
// a highlight of the node tints them all, and a hit on one picks the node above it.
import * as THREE from 'three';

const kTint = new THREE.Color(1, 0.55, 0.1);
const kWhite = new THREE.Color(1, 1, 1);
const kEmissive = new THREE.Color(0.55, 0.25, 0);
const kClash = new THREE.Color(0.95, 0.12, 0.1);
const kClashEmissive = new THREE.Color(0.6, 0.02, 0);

// Puts `replacement` where `object` is in the tree, with its children.
function replace(object, replacement) {
  replacement.name = object.name;
  replacement.userData = object.userData;
  replacement.matrix.copy(object.matrix);
  replacement.matrixAutoUpdate = object.matrixAutoUpdate;
  replacement.position.copy(object.position);
  replacement.quaternion.copy(object.quaternion);
  replacement.scale.copy(object.scale);
  for (const child of [...object.children]) replacement.add(child);
  const parent = object.parent;
  const index = parent.children.indexOf(object);
  parent.children[index] = replacement;
  replacement.parent = parent;
  object.parent = null;
}

export function instanceStatics(scene, nodes, moving) {
  scene.updateMatrixWorld(true);
  const groups = new Map();
  scene.traverse((object) => {
    if (!object.isMesh || object.isInstancedMesh || moving.has(object) || Array.isArray(object.material)) return;
    const key = `${object.geometry.uuid}/${object.material.uuid}`;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(object);
  });

  const nodeIndex = new Map(nodes.map((object, i) => [object, i]));
  const slots = new Map();  // the object that replaced a mesh -> its slot
  for (const members of groups.values()) {
    if (members.length < 2) continue;
    const { geometry, material } = members[0];
    const instanced = new THREE.InstancedMesh(geometry, material, members.length);
    instanced.name = `instances of ${members[0].name}`;
    members.forEach((mesh, i) => {
      instanced.setMatrixAt(i, mesh.matrixWorld);
      instanced.setColorAt(i, kWhite);
      const empty = new THREE.Object3D();
      replace(mesh, empty);
      if (nodeIndex.has(mesh)) nodes[nodeIndex.get(mesh)] = empty;
      slots.set(empty, { instanced, index: i });
    });
    instanced.computeBoundingSphere();
    scene.add(instanced);
  }
  scene.updateMatrixWorld(true);

  // Two looks over the plain one: the selection (the orange tint) and a clash (red); the
  // selection wins where both apply. Each mesh keeps its own material, and a copy per look.
  const kLooks = {
    selected: { colour: kTint, emissive: kEmissive },
    clashing: { colour: kClash, emissive: kClashEmissive },
  };
  const originals = new Map();  // a mesh -> its own material
  const copies = new Map();  // a look -> (a material -> its copy in that look)
  const selected = new Set();
  const clashing = new Set();
  function copyOf(material, look) {
    if (!copies.has(look)) copies.set(look, new Map());
    const byMaterial = copies.get(look);
    if (!byMaterial.has(material)) {
      const copy = material.clone();
      if (copy.emissive) copy.emissive.copy(kLooks[look].emissive);
      else if (copy.color) copy.color.lerp(kLooks[look].colour, 0.6);
      byMaterial.set(material, copy);
    }
    return byMaterial.get(material);
  }
  function paint(object) {
    const look = selected.has(object) ? 'selected' : clashing.has(object) ? 'clashing' : null;
    const slot = slots.get(object);
    if (slot) {
      slot.instanced.setColorAt(slot.index, look ? kLooks[look].colour : kWhite);
      slot.instanced.instanceColor.needsUpdate = true;
    } else if (object.isMesh && !object.isInstancedMesh && !Array.isArray(object.material)) {
      if (!originals.has(object)) originals.set(object, object.material);
      const original = originals.get(object);
      object.material = look ? copyOf(original, look) : original;
    }
  }
  // Puts the objects of `set` to `objects`, and repaints those that changed.
  function assign(set, objects) {
    const before = [...set];
    set.clear();
    for (const object of objects) set.add(object);
    for (const object of before) if (!set.has(object)) paint(object);
    for (const object of set) paint(object);
  }
  // A node's own meshes (or instanced slots): those below it that no other glTF node is
  // above (a node with children and a mesh is a group of both in three.js).
  function own(node, nodeSet) {
    const found = [];
    const stack = [node];
    while (stack.length) {
      const object = stack.pop();
      found.push(object);
      for (const child of object.children) if (!nodeSet.has(child)) stack.push(child);
    }
    return found;
  }
  return {
    // Tints the node and everything below it; null clears the highlight.
    highlight(node) {
      const objects = [];
      node?.traverse((object) => objects.push(object));
      assign(selected, objects);
    },
    // Tints the own shapes of these nodes as clashing (not their children's); [] clears it.
    clash(clashNodes) {
      const nodeSet = new Set(nodes);
      assign(clashing, clashNodes.filter(Boolean).flatMap((node) => own(node, nodeSet)));
    },
    // The object that a hit of a raycast stands for: the instance of an instanced mesh.
    objectOf(hit) {
      if (hit.object.isInstancedMesh) {
        for (const [object, slot] of slots) if (slot.instanced === hit.object && slot.index === hit.instanceId) return object;
      }
      return hit.object;
    },
  };
}
