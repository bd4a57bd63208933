// The replays' timeline: one glTF animation per replay, played, paused, scrubbed and
// sped up; the time shown below the view.
import * as THREE from 'three';

// A replay's alias as the list shows it: cut with an ellipsis past kShownLength characters
// (the whole alias is the option's tooltip).
const kShownLength = 40;
function listed(alias) {
  const characters = [...alias];
  return characters.length > kShownLength ? `${characters.slice(0, kShownLength - 1).join('')}…` : alias;
}

export function createTimeline(element, gltf, nodes, view) {
  const clips = gltf.animations;
  const channels = gltf.parser.json.animations ?? [];
  const mixer = new THREE.AnimationMixer(gltf.scene);
  const actions = clips.map((clip) => {
    const action = mixer.clipAction(clip);
    action.setLoop(THREE.LoopOnce, 1);
    action.clampWhenFinished = true;
    return action;
  });
  const animatedNodes = new Set();
  for (const animation of channels)
    for (const channel of animation.channels ?? []) {
      const node = nodes[channel.target?.node];
      if (node) animatedNodes.add(node);
    }

  const select = element.querySelector('#replay');
  const button = element.querySelector('#play');
  const scrub = element.querySelector('#scrub');
  const speedSelect = element.querySelector('#speed');
  const shown = element.querySelector('#time');
  let current = 0;
  let time = 0;
  let speed = 1;
  let playing = false;
  let last = 0;

  const duration = () => (clips[current] ? clips[current].duration : 0);

  // Poses the scene at time t of the current replay. An action that ran to its end
  // pauses itself; it is woken for each pose.
  function pose(t) {
    const action = actions[current];
    if (!action) return;
    action.enabled = true;
    action.paused = false;
    action.time = t;
    mixer.update(0);
  }

  function apply() {
    if (!clips.length) return;
    pose(time);
    scrub.value = duration() > 0 ? String(time / duration()) : '0';
    shown.textContent = `t = ${time.toFixed(2)} s / ${duration().toFixed(2)} s`;
    for (const callback of onTime) callback(time);
    view.request();
  }
  function choose(index) {
    actions.forEach((action, i) => (i === index ? action.reset().play() : action.stop()));
    current = index;
    select.title = names[index] ?? '';
    time = Math.min(time, duration());
    apply();
    for (const callback of onChange) callback();
  }
  const onChange = [];
  const onTime = [];

  function setTime(t) {
    time = Math.min(Math.max(Number(t) || 0, 0), duration());
    apply();
  }
  function frame() {
    if (!playing) return;
    const now = performance.now();
    // A replay that reaches its end starts again.
    time += ((now - last) / 1000) * speed;
    last = now;
    if (time > duration()) time = duration() > 0 ? time % duration() : 0;
    apply();
  }
  function play() {
    if (!clips.length || playing) return;
    playing = true;
    last = performance.now();
    button.textContent = 'Pause';
    view.setAnimating(() => playing, frame);
  }
  function pause() {
    playing = false;
    button.textContent = 'Play';
  }
  function setSpeed(s) {
    speed = Number(s) > 0 ? Number(s) : 1;
    speedSelect.value = String(speed);
  }

  const names = clips.map((clip, i) => channels[i]?.name ?? clip.name);
  if (clips.length) {
    element.hidden = false;
    names.forEach((name, i) => {
      const option = new Option(listed(name), String(i));
      option.title = name;
      select.add(option);
    });
    select.title = names[0];
    select.hidden = clips.length < 2;
    select.addEventListener('change', () => choose(Number(select.value)));
    button.addEventListener('click', () => (playing ? pause() : play()));
    scrub.addEventListener('input', () => setTime(Number(scrub.value) * duration()));
    speedSelect.addEventListener('change', () => setSpeed(speedSelect.value));
    actions[0].play();
  }

  return {
    names,
    animatedNodes: [...animatedNodes],
    clips,
    channels,
    current: () => current,
    // callback() after another replay is chosen.
    onChange(callback) {
      onChange.push(callback);
    },
    // callback(t) after each pose of the timeline.
    onTime(callback) {
      onTime.push(callback);
    },
    duration,
    time: () => time,
    setTime,
    play,
    pause,
    setSpeed,
    // Poses the scene at time t of the current replay without moving the timeline.
    pose,
  };
}
