// The player's area and controls: play and pause, the time, the speed, the volume, "play the edit"
// and following the transcript. The video (or, for the embedded player, the box the video area is
// laid over) is `host`, the picture; an audio-only file plays in the same element, which then shows
// nothing. The controls keep to two short rows under the picture, so that the picture has the
// column's room: the speed and the volume say what they are by their names, not by words beside them.
import { useEffect, useRef } from 'react';
import { useT } from '../i18n/messages';
import type { MediaPlayer } from './player/mediaPlayer';
import type { PlayerKind } from './player/usePlayer';
import { usePlayerSnapshot } from './player/usePlayer';
import { EditPlayback } from './player/editPlayback';
import type { TimeSpan } from './model/cutPlan';
import { formatTime } from '../common/timecode';
import { useClock } from '../common/useMediaClock';

const RATES = [0.5, 0.75, 1, 1.25, 1.5, 2];

export interface PlayerPanelProps {
  kind: PlayerKind;
  player: MediaPlayer | null;
  onHost: (element: HTMLElement | null) => void;
  cut: readonly TimeSpan[];
  playEdit: boolean;
  onPlayEdit: (on: boolean) => void;
  follow: boolean;
  onFollow: (on: boolean) => void;
  report: (error: unknown) => void;
}

export function PlayerPanel(props: PlayerPanelProps) {
  const t = useT();
  const { player, report } = props;
  const now = usePlayerSnapshot(player);
  const clock = useClock();
  const skipper = useRef<EditPlayback | null>(null);

  useEffect(() => {
    if (!player) return;
    const s = new EditPlayback(player);
    skipper.current = s;
    return () => {
      s.dispose();
      skipper.current = null;
    };
  }, [player]);
  useEffect(() => {
    if (!skipper.current) return;
    skipper.current.enabled = props.playEdit;
    skipper.current.setSpans(props.cut);
  }, [props.playEdit, props.cut, player]);

  const act = (work: (p: MediaPlayer) => Promise<void>) => () => {
    if (player) void work(player).catch(report);
  };
  return (
    <section className="player" aria-label={t('editor.player')}>
      {props.kind === 'element' ? (
        <video ref={props.onHost} className="player-video" preload="auto" data-testid="media" aria-label={t('editor.picture')} />
      ) : (
        <div ref={props.onHost} className="player-video player-embedded" data-testid="embedded-video-area" role="img" aria-label={t('editor.picture')} />
      )}
      <div className="player-controls">
        <button type="button" className="primary" disabled={!player} onClick={act((p) => (now.playing ? p.pause() : p.play()))} aria-keyshortcuts="Space">
          {now.playing ? t('editor.pause') : t('editor.play')}
        </button>
        <span className="player-time" data-testid="player-time">
          {formatTime(now.currentTime, clock)} / {formatTime(now.duration, clock)}
        </span>
        <select aria-label={t('editor.rate')} value={now.rate} disabled={!player} onChange={(e) => act((p) => p.setRate(Number(e.target.value)))()}>
          {RATES.map((r) => (
            <option key={r} value={r}>
              {r}×
            </option>
          ))}
        </select>
        <input
          type="range"
          aria-label={t('editor.volume')}
          min={0}
          max={1}
          step={0.05}
          value={now.volume}
          disabled={!player}
          onChange={(e) => act((p) => p.setVolume(Number(e.target.value)))()}
        />
        <label className="player-field">
          <input type="checkbox" checked={props.playEdit} onChange={(e) => props.onPlayEdit(e.target.checked)} />
          {t('editor.playEdit')}
        </label>
        <label className="player-field">
          <input type="checkbox" checked={props.follow} onChange={(e) => props.onFollow(e.target.checked)} />
          {t('editor.follow')}
        </label>
      </div>
    </section>
  );
}
