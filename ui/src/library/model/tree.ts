// The workspace tree as the library panel shows it: a snapshot from the back end flattened into
// the rows of a virtualised list, with the folders the user opened, and kept current by the
// watcher's "workspace-tree-changed" events without listing the whole tree again.
//
// Every function is pure and takes the back end's nodes as they came. Updates copy only the path
// from the top to the changed entry, so rows of untouched folders keep their identity.

// What these functions read of a tree node; the generated record has more fields.
export interface TreeNodeLike<N> {
  readonly relativePath: string;
  readonly name: string;
  readonly isDirectory: boolean;
  readonly children: readonly N[];
}

export interface TreeRow<N> {
  readonly node: N;
  readonly depth: number;
  readonly expanded: boolean;
}

// UTF-8 byte order is code point order; JavaScript's own comparison is UTF-16 unit order, which
// differs for characters above U+FFFF.
function compareCodePoints(a: string, b: string): number {
  const ia = a[Symbol.iterator]();
  const ib = b[Symbol.iterator]();
  for (;;) {
    const x = ia.next();
    const y = ib.next();
    if (x.done || y.done) return x.done && y.done ? 0 : x.done ? -1 : 1;
    const d = (x.value.codePointAt(0) ?? 0) - (y.value.codePointAt(0) ?? 0);
    if (d !== 0) return d;
  }
}

// The back end's order of a folder's entries: folders first, then the lower-cased names, then the
// names as they are, then the relative paths.
export function compareTreeNodes<N extends TreeNodeLike<N>>(a: N, b: N): number {
  if (a.isDirectory !== b.isDirectory) return a.isDirectory ? -1 : 1;
  return (
    compareCodePoints(a.name.toLowerCase(), b.name.toLowerCase()) || compareCodePoints(a.name, b.name) || compareCodePoints(a.relativePath, b.relativePath)
  );
}

// The visible rows: every top-level entry, and the children of each expanded folder below it.
export function flattenTree<N extends TreeNodeLike<N>>(nodes: readonly N[], expanded: ReadonlySet<string>): TreeRow<N>[] {
  const rows: TreeRow<N>[] = [];
  const stack: { list: readonly N[]; index: number; depth: number }[] = [{ list: nodes, index: 0, depth: 0 }];
  for (let top = stack.at(-1); top !== undefined; top = stack.at(-1)) {
    const node = top.list[top.index++];
    if (node === undefined) {
      stack.pop();
      continue;
    }
    const open = node.isDirectory && expanded.has(node.relativePath);
    rows.push({ node, depth: top.depth, expanded: open });
    if (open && node.children.length > 0) stack.push({ list: node.children, index: 0, depth: top.depth + 1 });
  }
  return rows;
}

export function findNode<N extends TreeNodeLike<N>>(nodes: readonly N[], relativePath: string): N | undefined {
  let list = nodes;
  for (const prefix of ancestorPaths(relativePath).concat(relativePath)) {
    const found = list.find((n) => n.relativePath === prefix);
    if (!found || prefix === relativePath) return found;
    list = found.children;
  }
  return undefined;
}

// "a/b/c.mp4" → ["a", "a/b"].
export function ancestorPaths(relativePath: string): string[] {
  const parts = relativePath.split('/');
  const out: string[] = [];
  for (let i = 1; i < parts.length; i++) out.push(parts.slice(0, i).join('/'));
  return out;
}

// The relative paths of the media files at and below a node, in tree order.
export function filesBelow<N extends TreeNodeLike<N>>(node: N): string[] {
  if (!node.isDirectory) return [node.relativePath];
  return node.children.flatMap((child) => filesBelow(child));
}

export interface TreeChange<N> {
  readonly changeType: string;
  readonly relativePath: string;
  readonly node: N | null;
}

// The tree after one watcher change, or null when the change cannot be placed (an upsert below a
// folder that is not listed yet): the caller then lists the tree again. A removal that empties a
// folder removes the folder too, as the back end lists no folder without media below it.
export function applyTreeChange<N extends TreeNodeLike<N>>(nodes: readonly N[], change: TreeChange<N>): readonly N[] | null {
  const ancestors = ancestorPaths(change.relativePath);
  if (change.changeType === 'upsert') {
    if (!change.node) return null;
    return replaceBelow(nodes, ancestors, 0, (list) => upsertInto(list, change.node as N));
  }
  if (change.changeType === 'remove') {
    const updated = replaceBelow(nodes, ancestors, 0, (list) => list.filter((n) => n.relativePath !== change.relativePath));
    return updated ?? nodes;
  }
  return nodes;
}

function upsertInto<N extends TreeNodeLike<N>>(list: readonly N[], node: N): N[] {
  const rest = list.filter((n) => n.relativePath !== node.relativePath);
  let at = 0;
  while (at < rest.length && compareTreeNodes(rest[at]!, node) < 0) at++;
  rest.splice(at, 0, node);
  return rest;
}

// Applies `edit` to the children list of the folder named by ancestors[depth..], copying the
// folders on the way; null when one of them is not in the tree.
function replaceBelow<N extends TreeNodeLike<N>>(
  list: readonly N[],
  ancestors: readonly string[],
  depth: number,
  edit: (list: readonly N[]) => N[],
): N[] | null {
  if (depth === ancestors.length) return edit(list);
  const index = list.findIndex((n) => n.relativePath === ancestors[depth]);
  const folder = list[index];
  if (folder === undefined) return null;
  const children = replaceBelow(folder.children, ancestors, depth + 1, edit);
  if (children === null) return null;
  const out = list.slice();
  if (children.length === 0) out.splice(index, 1);
  else out[index] = { ...folder, children } as N;
  return out;
}

// The extensions the library counts as audio. A whole-workspace or folder index takes only the
// videos; an audio file is indexed when it is named.
const AUDIO_EXTENSIONS: ReadonlySet<string> = new Set(['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg', 'opus', 'aiff', 'wma']);

export function isAudioPath(path: string): boolean {
  const dot = path.lastIndexOf('.');
  return dot >= 0 && AUDIO_EXTENSIONS.has(path.slice(dot + 1).toLowerCase());
}

/** Every file below the nodes, as relative paths. */
export function allFiles<N extends TreeNodeLike<N>>(nodes: readonly N[]): string[] {
  return nodes.flatMap((n) => (n.isDirectory ? allFiles(n.children) : [n.relativePath]));
}

/** Whether a whole-workspace or folder run passes the file over: it skips every file and folder
 *  whose name begins with ".", at any depth; the tree lists them, and a run that names the file
 *  takes it. */
export function isLeftOutByWorkspaceRun(relativePath: string): boolean {
  return relativePath.split('/').some((part) => part.startsWith('.'));
}

// Every file below these nodes, by relative path.
export function fileNodes<N extends TreeNodeLike<N>>(nodes: readonly N[]): Map<string, N> {
  const out = new Map<string, N>();
  const walk = (list: readonly N[]) => {
    for (const n of list) {
      if (n.isDirectory) walk(n.children);
      else out.set(n.relativePath, n);
    }
  };
  walk(nodes);
  return out;
}
