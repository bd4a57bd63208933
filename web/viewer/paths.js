// The paths of the moved products of the current replay, as lines in the plot's colours:
// each path's points are its node's world positions at the node's keyframe times.
import * as THREE from 'three';

const kMaxPoints = 100000;  // per path: a longer track is drawn from every n-th keyframe

function keyTimes(clip, object) {
  const times = new Set();
  for (const track of clip.tracks) {
    if (THREE.PropertyBinding.parseTrackName(track.name).nodeName !== object.name) continue;
    for (const t of track.times) times.add(t);
  }
  const sorted = [...times].sort((a, b) => a - b);
  const step = Math.ceil(sorted.length / kMaxPoints);
  return step > 1 ? sorted.filter((_, i) => i % step === 0 || i === sorted.length - 1) : sorted;
}

function colourOf(text) {
  return /^#[0-9a-fA-F]{6}$/.test(text ?? '') ? new THREE.Color(text) : new THREE.Color(0x1f77b4);
}

export function drawPaths(scene, nodes, timeline) {
  const group = new THREE.Group();
  group.name = 'vlx-paths';
  scene.add(group);
  const lines = [];

  function build() {
    for (const line of lines) {
      group.remove(line);
      line.geometry.dispose();
      line.material.dispose();
    }
    lines.length = 0;
    const clip = timeline.clips[timeline.current()];
    const paths = timeline.channels[timeline.current()]?.extras?.paths;
    if (!clip || !Array.isArray(paths)) return;
    for (const path of paths) {
      const node = nodes[path?.node];
      if (!node) continue;
      const points = [];
      for (const t of keyTimes(clip, node)) {
        timeline.pose(t);
        node.updateWorldMatrix(true, false);
        points.push(new THREE.Vector3().setFromMatrixPosition(node.matrixWorld));
      }
      if (points.length < 2) continue;
      const line = new THREE.Line(
        new THREE.BufferGeometry().setFromPoints(points),
        // Drawn over the shapes, so that a path is seen through the parts it passes.
        new THREE.LineBasicMaterial({ color: colourOf(path.colour), depthTest: false }),
      );
      line.name = String(path.name ?? '');
      line.renderOrder = 1;
      group.add(line);
      lines.push(line);
    }
    timeline.setTime(timeline.time());
  }

  build();
  timeline.onChange(build);
  return { lines, group };
}
