// The clashes along the cycle, from the page's data ("clash": the JSON of `vlxdoc clash
// --format json`): each interval of contact marked on the timeline, the products in
// contact at the current time tinted red, and a list of the contacts and close approaches
// whose entries move the timeline to their time. The data is checked as it is read: an
// entry that does not fit (an index out of range, a time that is no number) is left out.

const kMostEntries = 10000;  // entries listed and marked; the rest are counted

const isTime = (t) => typeof t === 'number' && Number.isFinite(t);

// The products' paths, and the intervals and approaches whose pairs name two of them.
export function readClash(data) {
  const clash = data && typeof data === 'object' ? data.clash : null;
  if (!clash || typeof clash !== 'object' || !Array.isArray(clash.products)) return null;
  const paths = clash.products.map((p) => (p && typeof p.path === 'string' ? p.path : null));
  const partNumbers = clash.products.map((p) => (p && typeof p.partNumber === 'string' ? p.partNumber : ''));
  const pairOf = (entry) => {
    const pair = entry?.pair;
    if (!Array.isArray(pair) || pair.length !== 2) return null;
    return pair.every((i) => Number.isInteger(i) && i >= 0 && i < paths.length && paths[i] !== null) ? pair : null;
  };
  const intervals = [];
  for (const contact of Array.isArray(clash.contacts) ? clash.contacts : []) {
    const pair = pairOf(contact);
    if (!pair || !Array.isArray(contact.intervals)) continue;
    for (const interval of contact.intervals)
      if (isTime(interval?.first) && isTime(interval?.last) && interval.first <= interval.last)
        intervals.push({ pair, first: interval.first, last: interval.last, depth: isTime(interval.depth) ? interval.depth : null,
                         contacts: Number.isInteger(interval.contacts) ? interval.contacts : null });
  }
  const approaches = [];
  for (const clearance of Array.isArray(clash.clearances) ? clash.clearances : []) {
    const pair = pairOf(clearance);
    if (pair && isTime(clearance.time) && isTime(clearance.distance))
      approaches.push({ pair, time: clearance.time, distance: clearance.distance });
  }
  intervals.sort((a, b) => a.first - b.first || a.pair[0] - b.pair[0] || a.pair[1] - b.pair[1]);
  approaches.sort((a, b) => a.time - b.time || a.pair[0] - b.pair[0] || a.pair[1] - b.pair[1]);
  // Half the spacing of the times checked: a time this close to an interval is in it.
  const times = clash.times ?? {};
  const span = isTime(times.first) && isTime(times.last) ? times.last - times.first : 0;
  const spacing = isTime(times.step) && times.step > 0 ? times.step
    : Number.isInteger(times.samples) && times.samples > 1 ? span / (times.samples - 1) : 0;
  return { paths, partNumbers, intervals, approaches, slack: Math.min(spacing, span) / 2 };
}

// The node of a product's path ("" the root, "Robot.1/Shoulder.1" below it), from the
// glTF's nodes by their names; undefined when the path names no node.
function nodeOfPath(json, path) {
  const scene = json.scenes?.[json.scene ?? 0];
  let index = scene?.nodes?.[0];
  if (path === '') return index;
  for (const name of path.split('/')) {
    const children = json.nodes?.[index]?.children ?? [];
    index = children.find((child) => json.nodes?.[child]?.name === name);
    if (index === undefined) return undefined;
  }
  return index;
}


export function createClashes(panel, marks, json, nodes, timeline, instances, data) {
  const clash = readClash(data);
  if (!clash) return { intervals: [], approaches: [], clashing: () => [], update() {} };
  const nodeIndex = clash.paths.map((path) => (path === null ? undefined : nodeOfPath(json, path)));
  const intervals = clash.intervals.slice(0, kMostEntries);
  const approaches = clash.approaches.slice(0, kMostEntries);
  const left = clash.intervals.length - intervals.length + clash.approaches.length - approaches.length;

  // The list: a heading, then an entry a contact interval and a close approach.
  const heading = document.createElement('h2');
  heading.textContent = intervals.length
    ? `${clash.intervals.length} contact${clash.intervals.length === 1 ? '' : 's'}`
    : 'No contact along the cycle';
  const list = document.createElement('ol');
  const entry = (text, detail, time, kind) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = kind;
    button.textContent = text;
    const small = document.createElement('span');
    small.textContent = detail;
    button.append(small);
    button.title = `${text}\n${detail}`;
    button.addEventListener('click', () => {
      timeline.pause();
      timeline.setTime(time);
    });
    item.append(button);
    list.append(item);
  };
  // A product by its path; the root (path "") by its part number, as `vlxdoc clash` names it.
  const label = (i) => (clash.paths[i] === '' ? clash.partNumbers[i] || '(the root)' : clash.paths[i]);
  const pairText = ([i, j]) => `${label(i)} × ${label(j)}`;
  for (const interval of intervals) {
    const when = interval.first === interval.last ? `${interval.first.toFixed(2)} s`
      : `${interval.first.toFixed(2)}–${interval.last.toFixed(2)} s`;
    const how = interval.depth !== null ? `, ${interval.depth.toFixed(1)} mm deep`
      : interval.contacts !== null ? `, ${interval.contacts} contact${interval.contacts === 1 ? '' : 's'}` : '';
    entry(pairText(interval.pair), `${when}${how}`, interval.first, 'contact');
  }
  for (const approach of approaches)
    entry(pairText(approach.pair), `${approach.distance.toFixed(1)} mm at ${approach.time.toFixed(2)} s`, approach.time, 'approach');
  panel.replaceChildren(heading, list);
  if (left) {
    const more = document.createElement('p');
    more.textContent = `and ${left} more`;
    panel.append(more);
  }
  panel.hidden = false;

  // The marks on the timeline: a bar a contact interval, as a share of the replay's length.
  function drawMarks() {
    const duration = timeline.duration();
    const bars = [];
    if (duration > 0)
      for (const interval of intervals) {
        const first = Math.min(Math.max(interval.first / duration, 0), 1);
        const last = Math.min(Math.max(interval.last / duration, 0), 1);
        const bar = document.createElement('span');
        bar.style.left = `${(first * 100).toFixed(3)}%`;
        bar.style.width = `max(2px, ${((last - first) * 100).toFixed(3)}%)`;
        bar.title = `${pairText(interval.pair)}: ${interval.first.toFixed(2)}–${interval.last.toFixed(2)} s`;
        bars.push(bar);
      }
    marks.replaceChildren(...bars);
  }

  // The products in contact at time t.
  function clashingAt(t) {
    const products = new Set();
    for (const interval of intervals)
      if (interval.first - clash.slack <= t && t <= interval.last + clash.slack)
        for (const i of interval.pair) products.add(i);
    return [...products].sort((a, b) => a - b);
  }
  let shown = [];
  function update(t) {
    shown = clashingAt(t);
    instances.clash(shown.map((i) => nodes[nodeIndex[i]]));
  }
  drawMarks();
  return {
    intervals,
    approaches,
    // The paths of the products tinted now.
    clashing: () => shown.map((i) => clash.paths[i]),
    update,
    drawMarks,
  };
}
