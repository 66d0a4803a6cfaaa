// The name a new workspace gets when the user gives none: its folder's last part.
export function folderName(path: string): string {
  const parts = path
    .trim()
    .split(/[\\/]+/)
    .filter((p) => p.length > 0);
  return parts.at(-1) ?? '';
}
