// The sound-event and emotion tracks under the editor's waveform: each stored event or emotion clip
// at its place in the file, a click moving the play head there; the analysis runs from here (not for
// a file without a sound track, which has neither).
import { useCallback, useEffect, useState } from 'react';
import type { WorkspaceEmotionClip, WorkspaceSoundEvent } from '@generated/bindings';
import { backend } from '../client/commands';
import { useOnReconnect } from '../client/hooks';
import type { EditorMountProps } from './mountProps';
import { formatSpan, formatTime } from '../common/timecode';
import { useClock } from '../common/useMediaClock';
import { useT } from '../i18n/messages';
import { useReportFailure } from '../common/failures';
import { useTaskOutcome } from '../common/useTaskOutcome';
import { TaskOutcomeLine } from '../common/TaskOutcomeLine';
import { useChangedVisit } from '../common/useChangedVisit';

interface Block {
  key: string;
  start: number; // seconds
  end: number;
  label: string;
}

function Track({ name, blocks, duration, seekMs }: { name: string; blocks: Block[]; duration: number; seekMs(ms: number): void }) {
  const t = useT();
  const clock = useClock();
  const span = Math.max(duration, ...blocks.map((b) => b.end), 1);
  return (
    <div className="analysis-track" role="list" aria-label={name}>
      <span className="analysis-track-name">{name}</span>
      {blocks.map((b) => (
        <button
          key={b.key}
          type="button"
          role="listitem"
          className="analysis-block"
          style={{ left: `${(b.start / span) * 100}%`, width: `${Math.max(((b.end - b.start) / span) * 100, 0.5)}%` }}
          title={`${b.label} ${formatSpan(b.start, b.end, clock)}`}
          aria-label={t('tracks.block', { label: b.label, time: formatTime(b.start, clock) })}
          onClick={() => seekMs(b.start * 1000)}
        >
          {b.label}
        </button>
      ))}
    </div>
  );
}

export function AnalysisTracks({ workspace, mediaFilePath, relativePath, durationSeconds, soundless, seekMs }: EditorMountProps) {
  const t = useT();
  const report = useReportFailure();
  const [events, setEvents] = useState<WorkspaceSoundEvent[]>([]);
  const [emotions, setEmotions] = useState<WorkspaceEmotionClip[]>([]);
  const load = useCallback(() => {
    backend.listWorkspaceSoundEvents(workspace.id, relativePath).then(setEvents).catch(report);
    backend.listWorkspaceEmotionClips(workspace.id, relativePath).then(setEmotions).catch(report);
  }, [workspace.id, relativePath, report]);
  // Read again when the editor is shown after a change may have been made: an analysis run from another view.
  const visit = useChangedVisit();
  useEffect(load, [load, visit]);
  useOnReconnect(load);
  const task = useTaskOutcome(`editor.analysis:${workspace.id}:${relativePath}`, load);

  const analyse = () => {
    backend.enqueueSpeakerEmotionRecognitionTask(workspace.id, mediaFilePath, relativePath).then(task.follow).catch(report);
  };
  return (
    <div className="analysis-tracks">
      <Track
        name={t('tracks.soundEvents')}
        duration={durationSeconds}
        seekMs={seekMs}
        blocks={events.map((e) => ({ key: `s${e.id}`, start: e.startTime, end: e.endTime, label: e.label }))}
      />
      <Track
        name={t('tracks.emotions')}
        duration={durationSeconds}
        seekMs={seekMs}
        blocks={emotions.map((e) => ({ key: `e${e.id}`, start: e.startTime, end: e.endTime, label: e.emotion }))}
      />
      <div className="row">
        {!soundless && (
          <button type="button" disabled={task.running} onClick={analyse}>
            {t('tracks.analyse')}
          </button>
        )}
        <TaskOutcomeLine task={task.task} onAbort={task.abort} />
      </div>
    </div>
  );
}
