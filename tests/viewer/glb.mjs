// A small binary glTF writer for the viewer's tests: the scenes they need (no animation,
// no mesh, names that are markup, many instances of one mesh) made in the test itself.
import { readFile, writeFile } from 'node:fs/promises';

export class Glb {
  constructor() {
    this.json = { asset: { version: '2.0' }, scene: 0, scenes: [{ nodes: [] }], nodes: [] };
    this.chunks = [];
    this.length = 0;
  }

  #view(typed, target) {
    const bytes = new Uint8Array(typed.buffer, typed.byteOffset, typed.byteLength);
    const padding = (4 - (this.length % 4)) % 4;
    if (padding) this.chunks.push(new Uint8Array(padding));
    this.length += padding;
    (this.json.bufferViews ??= []).push({ buffer: 0, byteOffset: this.length, byteLength: bytes.length, ...(target ? { target } : {}) });
    this.chunks.push(bytes);
    this.length += bytes.length;
    return this.json.bufferViews.length - 1;
  }

  #accessor(typed, type, componentType, target, withBounds) {
    const width = { SCALAR: 1, VEC3: 3, VEC4: 4 }[type];
    const accessor = { bufferView: this.#view(typed, target), componentType, count: typed.length / width, type };
    if (withBounds) {
      accessor.min = Array.from({ length: width }, (_, k) => Math.min(...typed.filter((_, i) => i % width === k)));
      accessor.max = Array.from({ length: width }, (_, k) => Math.max(...typed.filter((_, i) => i % width === k)));
    }
    (this.json.accessors ??= []).push(accessor);
    return this.json.accessors.length - 1;
  }

  // A box of the given size (metres) centred on its node, in one colour; its mesh index.
  box([x, y, z], colour = [0.6, 0.6, 0.65]) {
    const positions = [];
    const normals = [];
    const indices = [];
    for (let axis = 0; axis < 3; ++axis)
      for (const sign of [-1, 1]) {
        const u = (axis + 1) % 3;
        const v = (axis + 2) % 3;
        const base = positions.length / 3;
        for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
          const p = [0, 0, 0];
          p[axis] = sign;
          p[u] = a;
          p[v] = b * sign;
          positions.push((p[0] * x) / 2, (p[1] * y) / 2, (p[2] * z) / 2);
          const n = [0, 0, 0];
          n[axis] = sign;
          normals.push(...n);
        }
        indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
      }
    (this.json.materials ??= []).push({ pbrMetallicRoughness: { baseColorFactor: [...colour, 1], metallicFactor: 0, roughnessFactor: 0.8 } });
    const attributes = {
      POSITION: this.#accessor(new Float32Array(positions), 'VEC3', 5126, 34962, true),
      NORMAL: this.#accessor(new Float32Array(normals), 'VEC3', 5126, 34962, false),
    };
    const primitive = { attributes, indices: this.#accessor(new Uint16Array(indices), 'SCALAR', 5123, 34963, false), material: this.json.materials.length - 1 };
    (this.json.meshes ??= []).push({ primitives: [primitive] });
    return this.json.meshes.length - 1;
  }

  // A box as box() makes it, in one primitive a colour over the same vertices, as the
  // shapes' .glb of a part coloured face by face: faces[k] is the colour of the primitive
  // of the faces across axis k/2 (x, y, z) on its negative (k even) or positive side.
  // The primitives follow the colours' first faces; its mesh index.
  colouredBox([x, y, z], faces) {
    const positions = [];
    const normals = [];
    const runs = new Map();  // a colour's text -> the indices of its faces
    for (let axis = 0; axis < 3; ++axis)
      for (const sign of [-1, 1]) {
        const u = (axis + 1) % 3;
        const v = (axis + 2) % 3;
        const base = positions.length / 3;
        for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
          const p = [0, 0, 0];
          p[axis] = sign;
          p[u] = a;
          p[v] = b * sign;
          positions.push((p[0] * x) / 2, (p[1] * y) / 2, (p[2] * z) / 2);
          const n = [0, 0, 0];
          n[axis] = sign;
          normals.push(...n);
        }
        const colour = faces[axis * 2 + (sign > 0 ? 1 : 0)];
        const key = colour.join(',');
        if (!runs.has(key)) runs.set(key, { colour, indices: [] });
        runs.get(key).indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
      }
    const attributes = {
      POSITION: this.#accessor(new Float32Array(positions), 'VEC3', 5126, 34962, true),
      NORMAL: this.#accessor(new Float32Array(normals), 'VEC3', 5126, 34962, false),
    };
    // The indices in one view, an accessor a primitive.
    const all = [...runs.values()].flatMap((run) => run.indices);
    const view = this.#view(new Uint16Array(all), 34963);
    const primitives = [];
    let offset = 0;
    for (const { colour, indices } of runs.values()) {
      (this.json.materials ??= []).push({ pbrMetallicRoughness: { baseColorFactor: [...colour, 1], metallicFactor: 0, roughnessFactor: 0.8 } });
      this.json.accessors.push({ bufferView: view, byteOffset: 2 * offset, componentType: 5123, count: indices.length, type: 'SCALAR' });
      primitives.push({ attributes, indices: this.json.accessors.length - 1, material: this.json.materials.length - 1 });
      offset += indices.length;
    }
    (this.json.meshes ??= []).push({ primitives });
    return this.json.meshes.length - 1;
  }

  // A node (under parent, or a root of the scene when parent is undefined); its index.
  node({ name, mesh, translation, rotation, extras, parent }) {
    const node = { ...(name !== undefined ? { name } : {}), ...(mesh !== undefined ? { mesh } : {}) };
    if (translation) node.translation = translation;
    if (rotation) node.rotation = rotation;
    if (extras) node.extras = extras;
    this.json.nodes.push(node);
    const index = this.json.nodes.length - 1;
    if (parent === undefined) this.json.scenes[0].nodes.push(index);
    else (this.json.nodes[parent].children ??= []).push(index);
    return index;
  }

  // An animation of translations of nodes: [{node, times, translations: [[x, y, z], ...]}].
  animation(name, tracks, extras) {
    const animation = { name, channels: [], samplers: [] };
    for (const track of tracks) {
      const input = this.#accessor(new Float32Array(track.times), 'SCALAR', 5126, undefined, true);
      const output = this.#accessor(new Float32Array(track.translations.flat()), 'VEC3', 5126, undefined, false);
      animation.samplers.push({ input, output, interpolation: 'LINEAR' });
      animation.channels.push({ sampler: animation.samplers.length - 1, target: { node: track.node, path: 'translation' } });
    }
    if (extras) animation.extras = extras;
    (this.json.animations ??= []).push(animation);
  }

  bytes() {
    const bin = new Uint8Array(Math.ceil(this.length / 4) * 4);
    let offset = 0;
    for (const chunk of this.chunks) {
      bin.set(chunk, offset);
      offset += chunk.length;
    }
    const json = { ...this.json };
    if (bin.length) json.buffers = [{ byteLength: bin.length }];
    else delete json.bufferViews;
    let text = Buffer.from(JSON.stringify(json));
    text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
    const parts = [Buffer.alloc(12), chunkHeader(text.length, 0x4e4f534a), text];
    if (bin.length) parts.push(chunkHeader(bin.length, 0x004e4942), Buffer.from(bin));
    const glb = Buffer.concat(parts);
    glb.writeUInt32LE(0x46546c67, 0);
    glb.writeUInt32LE(2, 4);
    glb.writeUInt32LE(glb.length, 8);
    return glb;
  }
}

function chunkHeader(length, type) {
  const header = Buffer.alloc(8);
  header.writeUInt32LE(length, 0);
  header.writeUInt32LE(type, 4);
  return header;
}

// The page that vlxdoc writes for a .glb: the built page with the glTF in its place, and
// data (the page's other data, an object such as {clash}) in its own when given.
export async function writePage(pageTemplate, glb, out, data) {
  const template = await readFile(pageTemplate, 'utf8');
  const parts = template.split('<!--vlx-gltf-->');
  if (parts.length !== 2) throw new Error(`${pageTemplate} has no single place for the glTF`);
  let page = parts[0] + Buffer.from(glb).toString('base64') + parts[1];
  if (data !== undefined) {
    const around = page.split('<!--vlx-data-->');
    if (around.length !== 2) throw new Error(`${pageTemplate} has no single place for the page's data`);
    page = around[0] + Buffer.from(JSON.stringify(data)).toString('base64') + around[1];
  }
  await writeFile(out, page);
}
