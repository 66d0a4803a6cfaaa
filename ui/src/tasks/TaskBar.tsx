// The main window's bottom bar: a line on the task queue's work, which opens into the task panel:
// every persisted execution with its type, file, status, progress, times and failure text, and the
// controls its status allows: Pause only where the back end lists the execution as one it would
// pause. The row changes only when the back end reports the change. An execution that failed while
// the panel was closed is counted in the bar ("1 failed") until the panel shows it.
// The bar counts the shown workspace's executions only; another workspace's running or waiting work
// is said apart, and every row of the panel names its workspace.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import type { TaskExecutionListItem, WorkspaceRecord } from '@generated/bindings';
import { backend } from '../client/commands';
import type { ViewProps } from '../common/viewProps';
import { useReportFailure } from '../common/failures';
import { ConfirmDialog } from '../common/ConfirmDialog';
import { useDateTime, useT } from '../i18n/messages';
import './tasks.css';
import { toWorkspaceRelative } from '../common/workspacePaths';
import { taskNote, taskStatusName } from '../common/taskStatus';
import { forgetTask } from '../common/useTaskOutcome';
import { useProgramText } from '../common/programText';
import { actionsFor, taskSubject, transcriptStoredBeforeFailure, type TaskAction } from './model/taskList';
import { taskTypeName } from './taskNames';
import { useTaskList } from './useTaskList';
import { scopeKey, useScoped } from '../common/workspaceScope';

const ROW_HEIGHT = 64;

// The panel as the user left it in each workspace: open or not, and whether it shows that one's rows only.
const PANEL = scopeKey('tasks.panel', () => ({ open: false, onlyWorkspace: false }));

// A waiting execution of a type that cannot pause running may start before its Pause arrives: the
// queue then refuses it with the type's stored name, and the panel names the type as its rows do.
async function startedMeanwhile(id: string): Promise<boolean> {
  try {
    return (await backend.listTaskExecutions()).some((r) => r.id === id && r.status === 'running');
  } catch {
    return false;
  }
}

const TaskRow = memo(function TaskRow({
  row,
  top,
  workspace,
  onAction,
}: {
  row: TaskExecutionListItem;
  top: number;
  workspace: WorkspaceRecord | undefined;
  onAction(row: TaskExecutionListItem, action: TaskAction): void;
}) {
  const t = useT();
  const dateTime = useDateTime();
  const time = (seconds: number | null) => (seconds === null ? '—' : dateTime(new Date(seconds * 1000)));
  const percent = row.progress === null ? null : Math.round(Math.min(1, Math.max(0, row.progress)) * 100);
  const named = taskSubject(row.parametersJson);
  const subject = named === null ? t('tasks.wholeWorkspace') : toWorkspaceRelative(named, workspace ? [workspace.localPath] : []);
  // One row, two outcomes: the stored transcript is done, the step after it failed.
  const stored = transcriptStoredBeforeFailure(row);
  const failure = useProgramText(row.status === 'failed' ? row.errorMessage : null);
  return (
    <div
      role="row"
      className={`task-row status-${row.status}`}
      data-task-id={row.id}
      style={{ position: 'absolute', top, height: ROW_HEIGHT, left: 0, right: 0 }}
    >
      <span role="cell" className="task-type" title={taskTypeName(t, row.taskType)}>
        {taskTypeName(t, row.taskType)}
      </span>
      <span role="cell" className="task-file">
        <span className="task-workspace" title={workspace?.name}>
          {workspace?.name ?? t('tasks.noWorkspace')}
        </span>
        <span title={subject}>{subject}</span>
      </span>
      <span role="cell" className="task-status" data-status={stored ? 'stored' : row.status}>
        {stored ? t('tasks.transcriptStored') : taskStatusName(t, row.status)}
      </span>
      <span role="cell" className="task-progress">
        {percent !== null && <progress max={100} value={percent} aria-label={t('run.percent', { percent: String(percent) })} />}
      </span>
      <span role="cell" className="task-times">
        {t('tasks.times', { started: time(row.startedAt), ended: time(row.completedAt) })}
      </span>
      <span role="cell" className="task-error" title={failure ?? undefined}>
        {row.status === 'failed' && stored && <span className="task-follow-up">{t('tasks.followUpFailed')} </span>}
        {failure ?? ''}
        {row.status === 'completed' ? taskNote(row.resultJson) : ''}
      </span>
      <span role="cell" className="task-actions">
        {actionsFor(row.status, row.pausable).map((action) => (
          <button key={action} type="button" className={action === 'delete' ? 'quiet danger' : 'quiet'} onClick={() => onAction(row, action)}>
            {t(`tasks.${action}`)}
          </button>
        ))}
      </span>
    </div>
  );
});

// The failed executions the panel has shown, or that the page's first listing held (what was there
// before): the page's, since the bar is drawn anew for every workspace shown.
let seenFailures: Set<string> | null = null;
const failedIds = (rows: readonly TaskExecutionListItem[]) => rows.filter((r) => r.status === 'failed').map((r) => r.id);

// The workspace's failed executions the panel has not shown.
function unseenFailures(
  all: readonly TaskExecutionListItem[] | undefined,
  own: readonly TaskExecutionListItem[],
  inPanel: readonly TaskExecutionListItem[] | null,
): number {
  if (!all) return 0;
  if (seenFailures === null) seenFailures = new Set(failedIds(all));
  const seen = seenFailures;
  if (inPanel) for (const id of failedIds(inPanel)) seen.add(id);
  return failedIds(own).filter((id) => !seen.has(id)).length;
}

// The workspaces the rows name, listed again when a row names one not known yet.
function useWorkspaceRecords(rows: readonly TaskExecutionListItem[] | undefined, shown: WorkspaceRecord | null): ReadonlyMap<number, WorkspaceRecord> {
  const report = useReportFailure();
  const [listed, setListed] = useState<readonly WorkspaceRecord[]>([]);
  const records = useMemo(() => {
    const byId = new Map(listed.map((w) => [w.id, w]));
    if (shown) byId.set(shown.id, shown);
    return byId;
  }, [listed, shown]);
  const unknown = [...new Set((rows ?? []).map((r) => r.projectSpaceId).filter((id): id is number => id !== null && !records.has(id)))].sort().join(',');
  useEffect(() => {
    if (unknown === '') return;
    let current = true;
    backend
      .listWorkspaces()
      .then((list) => current && setListed(list))
      .catch(report);
    return () => {
      current = false;
    };
  }, [unknown, report]);
  return records;
}

export function TaskBar({ workspace }: ViewProps) {
  const t = useT();
  const report = useReportFailure();
  const { state, reload, accepted } = useTaskList();
  const [panel, setPanel] = useScoped(PANEL);
  const { open, onlyWorkspace } = panel;
  const [confirm, setConfirm] = useState<{ row: TaskExecutionListItem; action: 'abort' | 'delete' } | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const workspaces = useWorkspaceRecords(state?.rows, workspace);

  const all = state?.rows ?? [];
  const mine = (r: TaskExecutionListItem) => r.projectSpaceId === (workspace?.id ?? null);
  const own = all.filter(mine);
  const rows = onlyWorkspace ? own : all;
  const virtual = useVirtualizer({ count: open ? rows.length : 0, getScrollElement: () => scroller.current, estimateSize: () => ROW_HEIGHT, overscan: 6 });
  const failedUnseen = unseenFailures(state?.rows, own, open ? rows : null);
  const running = own.filter((r) => r.status === 'running');
  const waiting = own.filter((r) => r.status === 'pending').length;
  const elsewhere = all.filter((r) => !mine(r) && (r.status === 'running' || r.status === 'pending')).length;

  const perform = useCallback(
    async (row: TaskExecutionListItem, action: TaskAction) => {
      const call = {
        pause: backend.pauseTaskExecution,
        resume: backend.resumeTaskExecution,
        abort: backend.abortTaskExecution,
        delete: backend.deleteTaskExecution,
      }[action];
      try {
        await call(row.id);
        if (action !== 'delete') accepted(row.id);
        // A view that showed this task's end lets it go with its row.
        else forgetTask(row.id);
      } catch (e) {
        report(action === 'pause' && !row.pausable && (await startedMeanwhile(row.id)) ? t('tasks.cannotPause', { type: taskTypeName(t, row.taskType) }) : e);
      }
      await reload();
    },
    [report, reload, accepted, t],
  );
  const onAction = useCallback(
    (row: TaskExecutionListItem, action: TaskAction) => {
      if (action === 'abort' || action === 'delete') setConfirm({ row, action });
      else void perform(row, action);
    },
    [perform],
  );

  const lead = running[0];
  return (
    <div className={`task-bar${open ? ' open' : ''}`}>
      <div className="task-bar-line">
        <button type="button" aria-expanded={open} aria-controls="task-panel" onClick={() => setPanel((p) => ({ ...p, open: !p.open }))}>
          {t(open ? 'tasks.hide' : 'tasks.show')}
        </button>
        <span className="task-bar-summary" aria-live="polite">
          {running.length === 0 && waiting === 0 ? t('shell.noTasks') : t('tasks.summary', { running: String(running.length), waiting: String(waiting) })}
        </span>
        {elsewhere > 0 && <span className="task-bar-elsewhere">{t('tasks.elsewhere', { count: elsewhere })}</span>}
        {failedUnseen > 0 && (
          <span className="task-bar-failed" role="status">
            {t('tasks.failedCount', { count: failedUnseen })}
          </span>
        )}
        {lead && lead.progress !== null && (
          <progress className="task-bar-progress" max={100} value={Math.round(lead.progress * 100)} aria-label={taskTypeName(t, lead.taskType)} />
        )}
      </div>
      {open && (
        <div id="task-panel" className="task-panel">
          <label className="task-filter">
            <input type="checkbox" checked={onlyWorkspace} onChange={(e) => setPanel((p) => ({ ...p, onlyWorkspace: e.target.checked }))} />
            {t('tasks.onlyWorkspace')}
          </label>
          {rows.length === 0 && <p className="tasks-empty">{t('tasks.empty')}</p>}
          <div ref={scroller} className="task-scroller" role="table" aria-label={t('shell.taskBar')} aria-rowcount={rows.length}>
            <div style={{ height: virtual.getTotalSize(), position: 'relative' }}>
              {virtual.getVirtualItems().map((item) => {
                const row = rows[item.index]!;
                return (
                  <TaskRow
                    key={row.id}
                    row={row}
                    top={item.start}
                    workspace={row.projectSpaceId === null ? undefined : workspaces.get(row.projectSpaceId)}
                    onAction={onAction}
                  />
                );
              })}
            </div>
          </div>
        </div>
      )}
      {confirm && (
        <ConfirmDialog
          danger
          title={t(`tasks.confirm.${confirm.action}`)}
          confirmLabel={t(`tasks.${confirm.action}`)}
          onCancel={() => setConfirm(null)}
          onConfirm={() => {
            const { row, action } = confirm;
            setConfirm(null);
            void perform(row, action);
          }}
        >
          <p>
            {taskTypeName(t, confirm.row.taskType)} — {taskSubject(confirm.row.parametersJson) ?? t('tasks.wholeWorkspace')}
          </p>
        </ConfirmDialog>
      )}
    </div>
  );
}
