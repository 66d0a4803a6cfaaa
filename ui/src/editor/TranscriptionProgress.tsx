// A transcription or speaker recognition under way: the step it is in and its percent, as the events
// report them, so that a long recording never looks hung.
import { useT } from '../i18n/messages';
import type { TranscriptionStage } from '../common/transcriptionStage';

export interface TranscriptionRun {
  road: 'task' | 'command' | 'remote' | 'speakers';
  taskId: string | null;
  /** 0–100; null until the first report. */
  percent: number | null;
  stage: TranscriptionStage | null;
}

const STAGE_TEXT = {
  speech: 'editor.stage.speech',
  speakers: 'editor.stage.speakers',
  subtitles: 'editor.stage.subtitles',
  analysis: 'editor.stage.analysis',
} as const;

export function TranscriptionProgress({ run }: { run: TranscriptionRun }) {
  const t = useT();
  const what = run.road === 'speakers' ? t('editor.recognizing') : run.stage ? t(STAGE_TEXT[run.stage]) : t('editor.transcribing');
  const percent = run.percent === null ? null : Math.round(run.percent);
  return (
    <div role="status" className="progress transcription-progress">
      <span>{percent === null ? `${what}…` : t('editor.stagePercent', { stage: what, percent: String(percent) })}</span>
      {percent === null ? <progress aria-label={what} /> : <progress max={100} value={percent} aria-label={what} />}
    </div>
  );
}
