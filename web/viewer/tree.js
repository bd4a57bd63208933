// The assembly tree in the side panel, from the glTF's nodes: each instance by its name,
// with its part number, and a reference that is not loaded marked as such. Names are set
// as text, never as markup; a label wider than the panel is cut with an ellipsis, its
// whole text in the tooltip.
export function buildTree(container, json, nodes, onSelect) {
  const names = [];
  const indexByName = new Map();
  const items = new Map();  // node index -> its label
  let selected = null;

  function label(index, isRoot) {
    const def = json.nodes[index] ?? {};
    const extras = def.extras && typeof def.extras === 'object' ? def.extras : {};
    const span = document.createElement('span');
    const name = typeof def.name === 'string' ? def.name : `node ${index}`;
    span.append(name);
    if (typeof extras.partNumber === 'string' && extras.partNumber !== name) {
      const part = document.createElement('span');
      part.className = 'part';
      part.textContent = extras.partNumber;
      span.append(part);
    }
    const tip = [span.textContent];
    if (extras.kind === 'notLoaded') {
      span.classList.add('notLoaded');
      tip.push(`not loaded${typeof extras.file === 'string' ? `: ${extras.file}` : ''}`);
      span.append(' (not loaded)');
    } else if (typeof extras.file === 'string') {
      tip.push(extras.file);
    }
    span.title = tip.join('\n');
    span.addEventListener('click', () => select(index));
    if (!isRoot) {
      names.push(name);
      if (!indexByName.has(name)) indexByName.set(name, index);
    }
    items.set(index, span);
    return span;
  }

  function select(index) {
    selected?.classList.remove('selected');
    selected = items.get(index) ?? null;
    selected?.classList.add('selected');
    onSelect(index === null || index === undefined ? null : nodes[index]);
  }

  // Depth first, without recursion; a node met twice (not a tree) is shown once.
  const scene = json.scenes?.[json.scene ?? 0];
  const top = document.createElement('ul');
  const seen = new Set();
  const stack = [...(scene?.nodes ?? [])].reverse().map((index) => ({ index, list: top, isRoot: true }));
  while (stack.length) {
    const { index, list, isRoot } = stack.pop();
    if (seen.has(index) || !json.nodes?.[index]) continue;
    seen.add(index);
    const item = document.createElement('li');
    item.append(label(index, isRoot));
    list.append(item);
    const children = json.nodes[index].children ?? [];
    if (children.length) {
      const sub = document.createElement('ul');
      item.append(sub);
      for (let i = children.length - 1; i >= 0; --i) stack.push({ index: children[i], list: sub, isRoot: false });
    }
  }
  container.replaceChildren(top);

  return {
    names,
    nodeIndex: (name) => indexByName.get(name),
    select(name) {
      const index = indexByName.get(name);
      if (index === undefined) return false;
      select(index);
      items.get(index).scrollIntoView({ block: 'nearest' });
      return true;
    },
    selectNode(object) {
      const index = nodes.indexOf(object);
      if (index < 0 || !items.has(index)) return false;
      select(index);
      items.get(index).scrollIntoView({ block: 'nearest' });
      return true;
    },
  };
}
