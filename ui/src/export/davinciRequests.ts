// What is sent to DaVinci Resolve: the chosen regions of one media file as clips (with the transcript's
// words inside each as its text and one subtitle per segment part) or as the clips of a new timeline.
// Times are seconds of the source file.
import type { DavinciClip, DavinciCreateTimelineRequest, StoredTranscriptSegment } from '@generated/bindings';
import type { TimeSpanMs } from '../common/openExport';

// The words of a segment that lie inside the span (a word counts by its middle), or the segment's
// whole text when it has no word times and overlaps the span.
function textInside(segment: StoredTranscriptSegment, span: TimeSpanMs): string {
  if (!segment.words) return segment.startMs < span.endMs && segment.endMs > span.startMs ? segment.text.trim() : '';
  return segment.words
    .filter((w) => {
      const middle = (w.startMs + w.endMs) / 2;
      return middle >= span.startMs && middle < span.endMs;
    })
    .map((w) => w.word.trim())
    .filter((w) => w !== '')
    .join(' ');
}

export function davinciClips(spans: readonly TimeSpanMs[], segments: readonly StoredTranscriptSegment[]): DavinciClip[] {
  return spans.map((span) => {
    const subtitles = segments.flatMap((segment) => {
      const text = textInside(segment, span);
      if (text === '') return [];
      return [
        {
          startSeconds: Math.max(segment.startMs, span.startMs) / 1000,
          endSeconds: Math.min(segment.endMs, span.endMs) / 1000,
          text,
        },
      ];
    });
    return {
      startSeconds: span.startMs / 1000,
      endSeconds: span.endMs / 1000,
      text: subtitles.map((s) => s.text).join(' '),
      subtitles,
    };
  });
}

export function davinciTimeline(name: string, mediaFilePath: string, spans: readonly TimeSpanMs[]): DavinciCreateTimelineRequest {
  return {
    name,
    highlights: spans.map((s) => ({ clipPath: mediaFilePath, inSeconds: s.startMs / 1000, outSeconds: s.endMs / 1000 })),
  };
}
