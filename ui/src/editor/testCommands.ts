// An in-memory stand-in of the back end's transcript commands for one file, which the session's tests
// drive the session against. It stores the record, the deleted gap keys and the timeline region times
// and answers as the back end does (a range or speaker command with the whole record, a gap command
// with the stored keys, a copy every time); it notes each command it ran, and a test can hold a
// command's answer back or have it refused with a text. A split gives the words after the one named a
// new segment; a merge joins two neighbours' words and texts (with one space) and keeps the left id; the
// marks of either are dropped. New speakers and smart removal are not stored here: they answer with a
// refusal.
import type { StoredTranscriptRecord, TranscriptTextRangeInput, TranscriptTimelineRegionTime } from '@generated/bindings';
import { CommandFailure } from '../client/commands';
import type { SessionCommands } from './editorSession';
import { sameSpot, segmentHoldingWord } from './model/edits';

type Marks = 'deletedRanges' | 'highlightedRanges';

export class TranscriptStandIn {
  gapKeys: string[] = [];
  regions: TranscriptTimelineRegionTime[] = [];
  readonly calls: string[] = [];
  private nextRangeId = 1;
  private readonly gates = new Map<string, Promise<void>>();
  private readonly refusals = new Map<string, string>();

  constructor(public record: StoredTranscriptRecord | null) {}

  /** Holds the answers of `command` until the returned function is called. */
  hold(command: keyof SessionCommands): () => void {
    let release = () => {};
    this.gates.set(command, new Promise<void>((resolve) => (release = resolve)));
    return () => {
      this.gates.delete(command);
      release();
    };
  }

  /** Refuses the next call of `command` with `text`, as the back end refuses with its message. */
  refuse(command: keyof SessionCommands, text: string): void {
    this.refusals.set(command, text);
  }

  private async answer<T>(command: string, work: () => T): Promise<T> {
    this.calls.push(command);
    await this.gates.get(command);
    const refusal = this.refusals.get(command);
    if (refusal !== undefined) {
      this.refusals.delete(command);
      throw new CommandFailure(command, refusal);
    }
    return structuredClone(work());
  }

  private stored(): StoredTranscriptRecord {
    if (!this.record) throw new Error('the stand-in holds no transcript');
    return this.record;
  }

  private mark(marks: Marks, ranges: TranscriptTextRangeInput[], removalType: string | null): StoredTranscriptRecord {
    for (const segment of this.stored().segments) {
      const added = ranges.filter((r) => r.segmentId === segment.id && !segment[marks].some((m) => sameSpot(m, r)));
      segment[marks] = [...segment[marks], ...added.map((r) => ({ ...r, id: this.nextRangeId++, removalType }))].sort((a, b) => a.startOffset - b.startOffset);
    }
    return this.stored();
  }

  private unmark(marks: Marks, ranges: TranscriptTextRangeInput[]): StoredTranscriptRecord {
    for (const segment of this.stored().segments) segment[marks] = segment[marks].filter((m) => !ranges.some((r) => sameSpot(m, r)));
    return this.stored();
  }

  private speaker(segmentId: number, name: string): StoredTranscriptRecord {
    const trimmed = name.trim();
    for (const segment of this.stored().segments) if (segment.id === segmentId) segment.speakerName = trimmed === '' ? null : trimmed;
    return this.stored();
  }

  private split(wordId: number): StoredTranscriptRecord {
    const segments = this.stored().segments;
    const at = segmentHoldingWord(this.stored(), wordId);
    const segment = segments[at];
    const words = segment?.words ?? [];
    const cut = words.findIndex((w) => w.id === wordId) + 1;
    if (!segment || cut >= words.length) throw new CommandFailure('splitTranscriptSegmentAtWord', 'The selected word is already at the end of this segment');
    const piece = (id: number, part: typeof words) => ({
      ...segment,
      id,
      startMs: part[0]!.startMs,
      endMs: part[part.length - 1]!.endMs,
      text: part
        .map((w) => w.word)
        .join('')
        .trim(),
      words: part,
      deletedRanges: [],
      highlightedRanges: [],
    });
    const nextId = Math.max(...segments.map((s) => s.id)) + 1;
    segments.splice(at, 1, piece(segment.id, words.slice(0, cut)), piece(nextId, words.slice(cut)));
    segments.forEach((s, i) => (s.segmentIndex = i));
    return this.stored();
  }

  private merge(leftId: number, rightId: number): StoredTranscriptRecord {
    const segments = this.stored().segments;
    const at = segments.findIndex((s) => s.id === leftId);
    const [left, right] = [segments[at], segments[at + 1]];
    if (!left || right?.id !== rightId) throw new CommandFailure('mergeTranscriptSegments', 'Only adjacent transcript segments can be merged');
    const joined = { ...left, endMs: right.endMs, text: `${left.text} ${right.text}`, deletedRanges: [], highlightedRanges: [] };
    segments.splice(at, 2, { ...joined, words: [...(left.words ?? []), ...(right.words ?? [])] });
    segments.forEach((s, i) => (s.segmentIndex = i));
    return this.stored();
  }

  private notStored(command: string) {
    return () =>
      this.answer(command, (): never => {
        throw new CommandFailure(command, `${command} is not stored by the stand-in`);
      });
  }

  readonly commands: SessionCommands = {
    getMediaTranscript: () => this.answer('getMediaTranscript', () => this.record),
    getConfigValue: () => this.answer('getConfigValue', () => null),
    getTranscriptDeletedGapKeys: () => this.answer('getTranscriptDeletedGapKeys', () => this.gapKeys),
    getTranscriptTimelineRegionTimes: () => this.answer('getTranscriptTimelineRegionTimes', () => this.regions),
    updateTranscriptTimelineRegionTimes: (_w, _p, regions) => this.answer('updateTranscriptTimelineRegionTimes', () => (this.regions = regions)),
    markTranscriptTextRangesDeleted: (_w, _p, ranges) => this.answer('markTranscriptTextRangesDeleted', () => this.mark('deletedRanges', ranges, 'manual')),
    markTranscriptTextRangesHighlighted: (_w, _p, ranges) =>
      this.answer('markTranscriptTextRangesHighlighted', () => this.mark('highlightedRanges', ranges, null)),
    unmarkTranscriptTextRangesDeleted: (_w, _p, ranges) => this.answer('unmarkTranscriptTextRangesDeleted', () => this.unmark('deletedRanges', ranges)),
    unmarkTranscriptTextRangesHighlighted: (_w, _p, ranges) =>
      this.answer('unmarkTranscriptTextRangesHighlighted', () => this.unmark('highlightedRanges', ranges)),
    markTranscriptGapsDeleted: (_w, _p, keys) =>
      this.answer('markTranscriptGapsDeleted', () => (this.gapKeys = [...this.gapKeys, ...keys.filter((k) => !this.gapKeys.includes(k))])),
    unmarkTranscriptGapsDeleted: (_w, _p, keys) =>
      this.answer('unmarkTranscriptGapsDeleted', () => (this.gapKeys = this.gapKeys.filter((k) => !keys.includes(k)))),
    assignTranscriptSegmentSpeaker: (_w, _p, segmentId, name) => this.answer('assignTranscriptSegmentSpeaker', () => this.speaker(segmentId, name)),
    assignTranscriptSpeakerFromSegment: this.notStored('assignTranscriptSpeakerFromSegment'),
    splitTranscriptSegmentAtWord: (_w, _p, wordId) => this.answer('splitTranscriptSegmentAtWord', () => this.split(wordId)),
    mergeTranscriptSegments: (_w, _p, left, right) => this.answer('mergeTranscriptSegments', () => this.merge(left, right)),
    createWorkspaceSpeakerFromSegment: this.notStored('createWorkspaceSpeakerFromSegment'),
    smartRemoveTranscriptWords: this.notStored('smartRemoveTranscriptWords'),
  };
}
