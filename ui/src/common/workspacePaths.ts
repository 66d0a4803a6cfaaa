// A media file's path as the file commands and the tree take it: relative to the workspace folder.
// The editor knows a file by its absolute path; runs and tasks report absolute paths too.

// The path of a media file relative to its workspace folder, as the file commands take it.
export function relativeToWorkspace(root: string, mediaFilePath: string): string {
  const base = root.replace(/\/+$/, '');
  return mediaFilePath.startsWith(`${base}/`) ? mediaFilePath.slice(base.length + 1) : mediaFilePath;
}

// The folders a path may be given against: the canonical root of the tree and the workspace's
// stored folder. Runs report absolute paths; single-file runs report the relative path as sent.
export function toWorkspaceRelative(path: string, roots: readonly string[]): string {
  for (const root of roots) {
    const prefix = root.endsWith('/') ? root : `${root}/`;
    if (path.startsWith(prefix)) return path.slice(prefix.length);
  }
  // A path outside both folders names no row of the tree and stays as it is.
  return path.startsWith('/') ? path : path.replace(/\\/g, '/').replace(/\/+$/, '');
}
