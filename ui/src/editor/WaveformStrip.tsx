// The timeline's waveform lane: the stored peaks drawn by wavesurfer.js (which takes precomputed
// peaks, so the media is never decoded in the page) under a time ruler in the file's timecode, with
// the cut (deleted words and gaps, shaded), the shot boundaries, the voice activity (a band along the
// foot) and the highlights (a band along the top) laid over it as regions, and the play head. The
// waveform fills its lane's height and is drawn again when the lane is resized; the zoom controls sit
// in the lane's header, never over the waveform. A click or a drag seeks the player; the strip keeps
// the play head in view while playing. Wavesurfer gets a media element of its own that never loads
// anything: the editor's player is the one that plays.
import { useEffect, useRef, useState } from 'react';
import WaveSurfer from 'wavesurfer.js';
import RegionsPlugin from 'wavesurfer.js/plugins/regions';
import TimelinePlugin from 'wavesurfer.js/plugins/timeline';
import { formatTime, type MediaClock } from '../common/timecode';
import { Icon } from './icons';
import type { WaveformPeaksPayload, WorkspaceVideoShot } from '@generated/bindings';
import type { TimeSpan } from './model/cutPlan';
import type { MediaPlayer } from './player/mediaPlayer';
import { rulerSpacing, zoomSteps, zoomedPxPerSecond } from './waveformScale';

export interface WaveformStripProps {
  peaks: WaveformPeaksPayload | null;
  durationSeconds: number;
  vad: readonly [number, number][];
  shots: readonly WorkspaceVideoShot[];
  cut: readonly TimeSpan[];
  highlights: readonly TimeSpan[];
  player: MediaPlayer | null;
  clock: MediaClock;
  labels: { zoomIn: string; zoomOut: string; strip: string; none: string; legend: Record<'cut' | 'shot' | 'voice' | 'highlight', string> };
}

const RULER_PX = 20;
const REDRAW_AFTER_MS = 100;

const COLOURS = { voice: 'rgba(120, 200, 140, 0.9)', shot: 'rgba(255, 209, 102, 0.9)', cut: 'rgba(255, 107, 107, 0.35)', highlight: 'rgba(76, 154, 255, 0.8)' };

// The lane's height for the waveform, below the ruler.
const waveHeight = (lane: HTMLElement): number => Math.max(24, lane.clientHeight - RULER_PX);

// The scale at which the whole file fills the lane's width.
const fittedScale = (ws: WaveSurfer): number => (ws.getDuration() > 0 ? ws.getWidth() / ws.getDuration() : 0);

export function WaveformStrip(props: WaveformStripProps) {
  const host = useRef<HTMLDivElement>(null);
  // The strip once wavesurfer has taken the peaks in and laid out its width. Regions added before
  // that would be clamped to a file of no length (the regions plugin reads the duration when a
  // region is made), so everything that draws on the strip waits for it.
  const [ready, setReady] = useState<{ ws: WaveSurfer; regions: ReturnType<typeof RegionsPlugin.create> } | null>(null);
  // Zoom is counted in doublings of the fitted scale, which follows the lane's width.
  const [zoom, setZoom] = useState(0);
  const [fitted, setFitted] = useState(0);
  const steps = zoomSteps(fitted);
  // The ruler reads the clock when it draws; a new clock (the frame rate read, the format chosen)
  // redraws it without building the strip again.
  const clock = useRef(props.clock);
  clock.current = props.clock;
  const duration = props.peaks?.durationSeconds ?? props.durationSeconds;

  useEffect(() => {
    const lane = host.current;
    if (!lane || !props.peaks || !duration) return;
    const plugin = RegionsPlugin.create();
    const ws = WaveSurfer.create({
      container: lane,
      height: waveHeight(lane),
      waveColor: '#5b6472',
      progressColor: '#4c9aff',
      cursorColor: '#ffd166',
      cursorWidth: 2,
      normalize: true,
      interact: true,
      dragToSeek: true,
      autoScroll: true,
      autoCenter: true,
      hideScrollbar: false,
      peaks: [props.peaks.peaks],
      duration,
      media: document.createElement('audio'),
      plugins: [plugin],
    });
    ws.on('ready', () => {
      setFitted(fittedScale(ws));
      setReady({ ws, regions: plugin });
    });
    // Drawn again for the lane's new height once a resize has settled, not on every frame of a drag;
    // a new width is a new fitted scale.
    let timer = 0;
    let drawn = waveHeight(lane);
    const resized = new ResizeObserver(() => {
      clearTimeout(timer);
      timer = window.setTimeout(() => {
        // A lane of no size is the editor hidden while another view is shown: it keeps its drawing and zoom.
        if (lane.clientWidth === 0) return;
        const height = waveHeight(lane);
        if (height !== drawn) ws.setOptions({ height });
        drawn = height;
        setFitted(fittedScale(ws));
      }, REDRAW_AFTER_MS);
    });
    resized.observe(lane);
    return () => {
      clearTimeout(timer);
      resized.disconnect();
      ws.destroy();
      setReady(null);
    };
  }, [props.peaks, duration]);

  // Seeking from the strip, and the play head following the player.
  useEffect(() => {
    const ws = ready?.ws;
    const player = props.player;
    if (!ws || !player) return;
    const off = ws.on('interaction', (t) => void player.seek(t));
    const stop = player.subscribe((s) => ws.setTime(s.currentTime));
    return () => {
      off();
      stop();
    };
  }, [props.player, ready]);

  // The zoom, and the ruler for its scale: labels as close as their room allows, never closer.
  const step = Math.min(zoom, steps);
  useEffect(() => {
    const ws = ready?.ws;
    if (!ws || !(fitted > 0)) return;
    ws.zoom(step === 0 ? 0 : zoomedPxPerSecond(fitted, step));
    const { labelSeconds, tickSeconds } = rulerSpacing(zoomedPxPerSecond(fitted, step));
    const ruler = ws.registerPlugin(
      TimelinePlugin.create({
        height: RULER_PX,
        insertPosition: 'beforebegin',
        timeInterval: tickSeconds,
        primaryLabelInterval: labelSeconds,
        secondaryLabelInterval: labelSeconds,
        formatTimeCallback: (s) => formatTime(s, clock.current),
        style: { color: '#9aa3b2' },
      }),
    );
    // A label too close to the file's end for its text would be cut off there: it goes, its notch stays.
    const trim = () => {
      const end = ws.getWrapper().scrollWidth;
      const range = document.createRange();
      for (const notch of ws.getWrapper().querySelectorAll<HTMLElement>('[part~="timeline-notch"]')) {
        if (!notch.textContent) continue;
        range.selectNodeContents(notch);
        if (notch.offsetLeft + range.getBoundingClientRect().width + 4 > end) notch.textContent = '';
      }
    };
    trim();
    ruler.on('ready', trim);
    // A strip destroyed first has taken its plugins down with it.
    return () => {
      if (ws.getActivePlugins().includes(ruler)) ws.unregisterPlugin(ruler);
    };
  }, [ready, step, fitted, props.clock]);

  useEffect(() => {
    const plugin = ready?.regions;
    if (!plugin) return;
    plugin.clearRegions();
    // A band along the top or the foot of the lane, or the lane's whole height.
    const add = (start: number, end: number, color: string, id: string, band?: 'top' | 'foot') => {
      const region = plugin.addRegion({ start, end, color, drag: false, resize: false, id });
      if (band && region.element)
        Object.assign(region.element.style, band === 'top' ? { height: '6px', top: '0' } : { height: '6px', top: 'auto', bottom: '0' });
    };
    props.cut.forEach((c, i) => add(c.startMs / 1000, c.endMs / 1000, COLOURS.cut, `cut-${i}`));
    props.vad.forEach(([s, e], i) => add(s, e, COLOURS.voice, `vad-${i}`, 'foot'));
    props.highlights.forEach((h, i) => add(h.startMs / 1000, h.endMs / 1000, COLOURS.highlight, `highlight-${i}`, 'top'));
    props.shots.forEach((shot) => add(shot.startMs / 1000, shot.startMs / 1000, COLOURS.shot, `shot-${shot.id}`));
  }, [ready, props.vad, props.shots, props.cut, props.highlights]);

  const legend = (['cut', 'voice', 'highlight', 'shot'] as const).map((k) => (
    <span key={k} className="legend-item">
      <span className={`legend-swatch ${k}`} style={{ background: COLOURS[k] }} />
      {props.labels.legend[k]}
    </span>
  ));
  return (
    <div className="waveform" role="group" aria-label={props.labels.strip}>
      <div className="waveform-head">
        <span className="waveform-title">{props.labels.strip}</span>
        <span className="waveform-legend muted">{legend}</span>
        <span className="waveform-zoom">
          <button
            type="button"
            className="quiet tool"
            aria-label={props.labels.zoomOut}
            title={props.labels.zoomOut}
            disabled={step === 0}
            onClick={() => setZoom(Math.max(0, step - 1))}
          >
            <Icon name="zoomOut" />
          </button>
          <button
            type="button"
            className="quiet tool"
            aria-label={props.labels.zoomIn}
            title={props.labels.zoomIn}
            disabled={step >= steps}
            onClick={() => setZoom(Math.min(steps, step + 1))}
          >
            <Icon name="zoomIn" />
          </button>
        </span>
      </div>
      {props.peaks ? <div ref={host} className="waveform-canvas" data-testid="waveform" /> : <p className="muted waveform-none">{props.labels.none}</p>}
    </div>
  );
}
