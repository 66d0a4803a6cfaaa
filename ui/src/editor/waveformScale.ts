// The waveform's scales: the zoom steps above the scale that fits the whole file in the lane, and
// the spacing of the ruler's labels at a scale.

/** The closest zoom: 1000 px a second, about 40 px a frame at 25 fps. */
export const MAX_PX_PER_SECOND = 1000;
/** The least room from one ruler label to the next, in px: a timecode label and a clear space after it. */
export const LABEL_ROOM_PX = 110;

// Label intervals in seconds, from a tenth of a second to two hours.
const LABEL_STEPS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200];

/** How many times Zoom in doubles the fitted scale before the closest zoom (at least once). */
export function zoomSteps(fittedPxPerSecond: number): number {
  if (!(fittedPxPerSecond > 0)) return 0;
  return Math.max(1, Math.ceil(Math.log2(MAX_PX_PER_SECOND / fittedPxPerSecond)));
}

/** The scale of zoom step `step`: the fitted scale doubled `step` times. */
export const zoomedPxPerSecond = (fittedPxPerSecond: number, step: number): number => fittedPxPerSecond * 2 ** step;

export interface RulerSpacing {
  labelSeconds: number;
  tickSeconds: number;
}

/** The ruler at a scale: labels at the shortest interval that leaves them their room, a tick halfway between two. */
export function rulerSpacing(pxPerSecond: number): RulerSpacing {
  const fits = LABEL_STEPS.find((s) => s * pxPerSecond >= LABEL_ROOM_PX);
  const labelSeconds = fits ?? Math.ceil(LABEL_ROOM_PX / pxPerSecond / 3600) * 3600;
  return { labelSeconds, tickSeconds: labelSeconds / 2 };
}
