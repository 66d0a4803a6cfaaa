// Small transcripts for the model's tests: segments given as their words (texts with the spacing
// the back end's realignment leaves) and times.
import type { StoredTranscriptRecord, StoredTranscriptSegment } from './records';

export interface SegmentSpec {
  id: number;
  words: [string, number, number][] | null; // text, startMs, endMs
  text?: string; // for a segment without words
  startMs?: number;
  endMs?: number;
  speaker?: [number, string];
}

let nextWordId = 1;

export function segmentOf(spec: SegmentSpec, index: number): StoredTranscriptSegment {
  const words = spec.words?.map(([word, startMs, endMs]) => ({ id: nextWordId++, word, startMs, endMs, confidence: null })) ?? null;
  return {
    id: spec.id,
    segmentIndex: index,
    speakerId: spec.speaker?.[0] ?? null,
    speakerName: spec.speaker?.[1] ?? null,
    startMs: spec.startMs ?? words?.[0]?.startMs ?? 0,
    endMs: spec.endMs ?? words?.[words.length - 1]?.endMs ?? 0,
    text: spec.text ?? (words ?? []).map((w) => w.word).join(''),
    words,
    deletedRanges: [],
    highlightedRanges: [],
  };
}

export function transcriptOf(...specs: SegmentSpec[]): StoredTranscriptRecord {
  return { transcriptId: 1, mediaFileId: 1, language: null, status: 'completed', plainText: '', speakers: [], segments: specs.map(segmentOf), updatedAt: 0 };
}
