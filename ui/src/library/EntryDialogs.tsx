// The dialogs of the tree's edits: a new name, a target folder for a move, and the confirmation of
// a deletion, which names what goes and says that it is permanent.
import { useId, useState } from 'react';
import type { WorkspaceTreeNode } from '@generated/bindings';
import { useT } from '../i18n/messages';
import { ConfirmDialog } from '../common/ConfirmDialog';
import { filesBelow } from './model/tree';

export function RenameDialog({ node, onRename, onCancel }: { node: WorkspaceTreeNode; onRename(name: string): void; onCancel(): void }) {
  const t = useT();
  const [name, setName] = useState(node.name);
  const form = useId();
  return (
    <ConfirmDialog title={t('entry.renameTitle', { name: node.name })} confirmLabel={t('entry.rename')} form={form} onCancel={onCancel}>
      <form
        id={form}
        className="entry-form"
        onSubmit={(e) => {
          e.preventDefault();
          onRename(name);
        }}
      >
        <label>
          {t('entry.newName')}
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
      </form>
    </ConfirmDialog>
  );
}

function folders(nodes: readonly WorkspaceTreeNode[], out: WorkspaceTreeNode[] = []): WorkspaceTreeNode[] {
  for (const n of nodes)
    if (n.isDirectory) {
      out.push(n);
      folders(n.children, out);
    }
  return out;
}

export function MoveDialog({
  node,
  tree,
  rootName,
  onMove,
  onCancel,
}: {
  node: WorkspaceTreeNode;
  tree: readonly WorkspaceTreeNode[];
  rootName: string;
  onMove(targetFolder: string): void;
  onCancel(): void;
}) {
  const t = useT();
  // A folder cannot go into itself; the back end refuses it too, this only keeps it off the list.
  const choices = folders(tree).filter((f) => f.relativePath !== node.relativePath && !f.relativePath.startsWith(`${node.relativePath}/`));
  const [target, setTarget] = useState('');
  return (
    <ConfirmDialog title={t('entry.moveTitle', { name: node.name })} confirmLabel={t('entry.move')} onConfirm={() => onMove(target)} onCancel={onCancel}>
      <label className="entry-field">
        {t('entry.moveTarget')}
        <select value={target} onChange={(e) => setTarget(e.target.value)}>
          <option value="">{t('entry.topLevel', { name: rootName })}</option>
          {choices.map((f) => (
            <option key={f.relativePath} value={f.relativePath}>
              {f.relativePath}
            </option>
          ))}
        </select>
      </label>
    </ConfirmDialog>
  );
}

export function DeleteDialog({ node, onDelete, onCancel }: { node: WorkspaceTreeNode; onDelete(): void; onCancel(): void }) {
  const t = useT();
  return (
    <ConfirmDialog title={t('entry.deleteTitle', { name: node.name })} confirmLabel={t('entry.deleteConfirm')} danger onConfirm={onDelete} onCancel={onCancel}>
      <p>
        {node.isDirectory
          ? t('entry.deleteFolder', { path: node.relativePath, count: filesBelow(node).length })
          : t('entry.deleteFile', { path: node.relativePath })}
      </p>
      <p className="warning">{t('entry.permanent')}</p>
    </ConfirmDialog>
  );
}
