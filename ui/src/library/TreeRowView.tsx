// One row of the media tree: indentation, the folder's toggle, the media type icon, the name (as
// text), the duration and the file's index state. Folders accept dropped entries (a move).
import { memo, useState, type DragEvent, type KeyboardEvent } from 'react';
import type { WorkspaceTreeNode } from '@generated/bindings';
import { formatSeconds } from '../common/timecode';
import type { MessageKey } from '../i18n/en';
import { useT } from '../i18n/messages';
import type { IndexState } from './model/indexState';
import { isAudioPath, isLeftOutByWorkspaceRun } from './model/tree';

export const ROW_HEIGHT = 28;
export const DRAG_TYPE = 'application/x-tamrix-tree-entry';

const STATE_TEXT: Record<IndexState, MessageKey> = {
  indexed: 'tree.state.indexed',
  lightweight: 'tree.state.lightweight',
  changed: 'tree.state.changed',
  not_indexed: 'tree.state.notIndexed',
  failed: 'tree.state.failed',
  indexing: 'tree.state.indexing',
  checking: 'tree.state.checking',
};

// Drawn, not taken from a font: the pages load no font from outside.
const PATHS: Record<string, string> = {
  folder: 'M1 3h5l1.5 2H15v8H1z',
  'folder-open': 'M1 3h5l1.5 2H14v2H4l-3 6z M4 8h11l-3 5H1z',
  video: 'M1 3h10v10H1z M11 6l4-2v8l-4-2z',
  audio: 'M6 2v8.5A2.5 2.5 0 1 1 4 8V2h8v3H6z',
};

function MediaIcon({ shape, label }: { shape: string; label: string }) {
  return (
    <svg className={`tree-icon icon-${shape}`} viewBox="0 0 16 16" width="16" height="16" role="img" aria-label={label}>
      <path d={PATHS[shape]} fill="currentColor" />
    </svg>
  );
}

export interface RowProps {
  node: WorkspaceTreeNode;
  depth: number;
  expanded: boolean;
  state: IndexState | null;
  duration: number | null;
  selected: boolean;
  matched: boolean;
  top: number;
  onToggle(path: string): void;
  onSelect(node: WorkspaceTreeNode): void;
  onOpen(node: WorkspaceTreeNode): void;
  onMenu(node: WorkspaceTreeNode, x: number, y: number): void;
  onDrop(source: string, targetFolder: string): void;
}

export const TreeRowView = memo(function TreeRowView(props: RowProps) {
  const t = useT();
  const { node, depth, expanded, state } = props;
  const [over, setOver] = useState(false);
  const audio = !node.isDirectory && isAudioPath(node.name);
  const shape = node.isDirectory ? (expanded ? 'folder-open' : 'folder') : audio ? 'audio' : 'video';
  const kind = node.isDirectory ? t('tree.folder') : audio ? t('tree.audio') : t('tree.video');

  const accept = (e: DragEvent) => {
    if (!node.isDirectory || !e.dataTransfer.types.includes(DRAG_TYPE)) return;
    e.preventDefault();
    setOver(true);
  };
  const drop = (e: DragEvent) => {
    setOver(false);
    const source = e.dataTransfer.getData(DRAG_TYPE);
    if (!node.isDirectory || !source) return;
    e.preventDefault();
    props.onDrop(source, node.relativePath);
  };
  const key = (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (node.isDirectory) props.onToggle(node.relativePath);
      else if (e.key === 'Enter') props.onOpen(node);
      else props.onSelect(node);
    } else if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
      e.preventDefault();
      const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
      props.onMenu(node, box.left + 24, box.bottom);
    }
  };

  return (
    <div
      role="treeitem"
      aria-label={node.name}
      aria-level={depth + 1}
      aria-expanded={node.isDirectory ? expanded : undefined}
      aria-selected={props.selected}
      data-path={node.relativePath}
      tabIndex={0}
      draggable
      className={`tree-row${props.selected ? ' selected' : ''}${props.matched ? ' matched' : ''}${over ? ' drop-target' : ''}`}
      style={{ position: 'absolute', top: props.top, height: ROW_HEIGHT, left: 0, right: 0, paddingLeft: 8 + depth * 16 }}
      onClick={() => (node.isDirectory ? props.onToggle(node.relativePath) : props.onSelect(node))}
      onDoubleClick={() => !node.isDirectory && props.onOpen(node)}
      onContextMenu={(e) => {
        e.preventDefault();
        props.onMenu(node, e.clientX, e.clientY);
      }}
      onKeyDown={key}
      onDragStart={(e) => {
        e.dataTransfer.setData(DRAG_TYPE, node.relativePath);
        e.dataTransfer.effectAllowed = 'move';
      }}
      onDragOver={accept}
      onDragEnter={accept}
      onDragLeave={() => setOver(false)}
      onDrop={drop}
    >
      <MediaIcon shape={shape} label={kind} />
      <span className="tree-name" title={node.name}>
        {node.name}
      </span>
      {props.duration !== null && <span className="tree-duration">{formatSeconds(props.duration)}</span>}
      {state !== null &&
        (state === 'not_indexed' && isLeftOutByWorkspaceRun(node.relativePath) ? (
          <span className="tree-state state-left-out" data-state={state} title={t('details.leftOut')}>
            {t('tree.state.leftOut')}
          </span>
        ) : (
          <span className={`tree-state state-${state}`} data-state={state} title={t(STATE_TEXT[state])}>
            {t(STATE_TEXT[state])}
          </span>
        ))}
    </div>
  );
});
