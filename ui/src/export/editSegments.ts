// What an export keeps of the edit. The back end turns a mode and a list of segments into the kept
// ranges (merging, clamping, taking the complement); the interface only chooses which marked regions
// of the transcript travel and writes their times in the segment-time syntax (seconds as text).
import type { ExportMode, ExportSegmentInput, TranscriptTimelineRegionTime } from '@generated/bindings';
import type { TimeSpanMs } from '../common/openExport';

/** The choices an export offers: the edit (everything but the deleted parts), only the highlights, or the whole file. */
export type ExportScope = 'edit' | 'highlights' | 'whole';

export interface ExportSelection {
  mode: ExportMode;
  segments: ExportSegmentInput[];
}

/** Whole milliseconds as seconds text, exact (12345 → "12.345"). */
export function secondsText(ms: number): string {
  const whole = Math.trunc(ms);
  const fraction = String(whole % 1000)
    .padStart(3, '0')
    .replace(/0+$/, '');
  return `${Math.floor(whole / 1000)}${fraction ? `.${fraction}` : ''}`;
}

/** The regions of one type ("highlighted", "deleted") as spans in time order, empty ones left out. */
export function regionSpans(regions: readonly TranscriptTimelineRegionTime[], type: string): TimeSpanMs[] {
  return regions
    .filter((r) => r.regionType === type && r.endMs > r.startMs)
    .map((r) => ({ startMs: r.startMs, endMs: r.endMs }))
    .sort((a, b) => a.startMs - b.startMs || a.endMs - b.endMs);
}

/** The mode and segments of an export of the given scope, from the transcript's stored region times. */
export function exportSelection(scope: ExportScope, regions: readonly TranscriptTimelineRegionTime[]): ExportSelection {
  if (scope === 'whole') return { mode: 'delete', segments: [] };
  const segments = regionSpans(regions, scope === 'edit' ? 'deleted' : 'highlighted').map((s) => ({
    start: secondsText(s.startMs),
    end: secondsText(s.endMs),
  }));
  return { mode: scope === 'edit' ? 'delete' : 'highlight', segments };
}
