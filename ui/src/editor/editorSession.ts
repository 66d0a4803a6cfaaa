// The editor's state for one open media file, outside React: the stored transcript and deleted gap
// keys, their layout, the selection, the undo history, and every action that changes them. React
// reads it through useSyncExternalStore (`subscribe` / `snapshot`).
//
// Edits run one after another in the order they were asked for, each on what was selected when it
// was asked for. Each shows its predicted result at once and then what the back end stored (see
// model/history.ts); a refusal shows the back end's text and the transcript is read again, so the
// view never shows what is not stored. After every change the timeline region times of the cut are
// stored too when they changed. The commands are the back end's; the unit tests hand in an in-memory
// stand-in (testCommands.ts).
//
// The undo history of every file lives in one session-wide object, so it is still there when the
// user comes back to a file. A new save of the transcript (transcription, speaker recognition) gives
// every segment a new id, which no waiting undo step could find again: that history is cleared, and
// the marks the save could not carry over are named to the user.
import type { SmartRemoveTranscriptWordsResult, StoredTranscriptRecord } from '@generated/bindings';
import { backend, type Backend } from '../client/commands';
import { subscribe } from '../client/events';
import { lostMarks, anyLost, type LostMarks } from './model/carriedMarks';
import { deletedSpans, timelineRegions, type TimeSpan } from './model/cutPlan';
import { canMerge, markSteps, segmentHoldingWord, unmarkSteps, type DocState, type MarkKind, type Step } from './model/edits';
import { findMatches, nextMatch, type FindMatch } from './model/find';
import { Histories, perform, type History, type StepRunner } from './model/history';
import { pauseThresholdMs } from './model/pauseThreshold';
import { REMOVE_WORDS_KEY } from '../common/removeWords';
import { onMediaMoved } from '../common/openMedia';
import { reviewItems, undoOfRun, type ReviewItem } from './model/removalReview';
import { ordered, targetsOf, type Selection } from './model/selection';
import { buildDoc, placeOf, reconcileRecord, type TranscriptDoc } from './model/transcriptDoc';
import { runStep, type OpenFile, type StepCommands } from './model/stepKinds';

const histories = new Histories();
onMediaMoved((from, to) => histories.move(from, to));

// An applied AI correction rewrites segment texts under the waiting steps of its file, whose offsets
// would then name other characters (an undo that finds nothing, a redo that cuts the wrong words).
// No command writes a text back, so the correction cannot join the history either: the file's history
// is cleared, whichever view is shown when it lands.
let watchingCorrections = false;
export function clearHistoryOnCorrections(): void {
  if (watchingCorrections) return;
  watchingCorrections = true;
  subscribe('ai-correction-applied', (review) => histories.of(review.workspaceId, review.mediaFilePath).clear());
}

// Whether a transcript read behind the editor's back holds other words than the one shown: another
// transcript, a new save (every segment a new id), or texts rewritten (an applied correction). The
// undo steps and the selection name segments and places in their texts, so they no longer hold. The
// editor's own edits never get here: they are shown as they are stored.
export function wordsChanged(before: StoredTranscriptRecord | null, after: StoredTranscriptRecord | null): boolean {
  if (!before || !after) return before !== after;
  if (before.transcriptId !== after.transcriptId || before.segments.length !== after.segments.length) return true;
  return before.segments.some((s, i) => s.id !== after.segments[i]!.id || s.text !== after.segments[i]!.text);
}

// The back end's commands a session runs: those of the edit steps and its own reads and writes.
export type SessionCommands = StepCommands &
  Pick<
    Backend,
    | 'getMediaTranscript'
    | 'getConfigValue'
    | 'getTranscriptTimelineRegionTimes'
    | 'updateTranscriptTimelineRegionTimes'
    | 'createWorkspaceSpeakerFromSegment'
    | 'smartRemoveTranscriptWords'
  >;

export const TRANSCRIPT_DATA_MARK = 'editor-transcript-data';
export const TRANSCRIPT_PAINTED_MARK = 'editor-transcript-painted';

export interface EditorSnapshot {
  loading: boolean;
  state: DocState | null; // null: the file has no transcript
  doc: TranscriptDoc | null;
  cut: TimeSpan[];
  selection: Selection | null;
  busy: boolean;
  canUndo: boolean;
  canRedo: boolean;
  lost: LostMarks | null;
  review: ReviewItem[] | null;
  notice: Notice | null; // the interface's own note on the last action
  find: { query: string; matches: FindMatch[]; current: number };
}

export type Notice = 'gapNeedsSplit' | 'nothingToMerge' | 'wordHasNoId';

export class EditorSession {
  private listeners = new Set<() => void>();
  private current: EditorSnapshot = {
    loading: true,
    state: null,
    doc: null,
    cut: [],
    selection: null,
    busy: false,
    canUndo: false,
    canRedo: false,
    lost: null,
    review: null,
    notice: null,
    find: { query: '', matches: [], current: -1 },
  };
  private readonly history: History;
  private readonly run: StepRunner;
  private queue: Promise<unknown> = Promise.resolve();
  private thresholdMs = 0;
  private storedRegions = '';

  constructor(
    readonly file: OpenFile,
    private readonly report: (error: unknown) => void,
    private readonly commands: SessionCommands = backend,
  ) {
    this.history = histories.of(file.workspaceId, file.mediaFilePath);
    this.run = (step: Step, state: DocState) => runStep(step, state, { file, commands });
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): EditorSnapshot => this.current;

  private set(change: Partial<EditorSnapshot>): void {
    this.current = { ...this.current, ...change, canUndo: this.history.canUndo, canRedo: this.history.canRedo };
    for (const l of this.listeners) l();
  }

  // A new stored (or predicted) state: laid out again, reusing the rows that did not change.
  private show = (state: DocState | null): void => {
    const doc = state ? buildDoc(state.record, this.thresholdMs) : null;
    const find = this.current.find.query && state ? { ...this.current.find, matches: findMatches(state.record, this.current.find.query) } : this.current.find;
    this.set({ state, doc, cut: doc && state ? deletedSpans(doc, state.gapKeys) : [], find });
  };

  async load(): Promise<void> {
    this.set({ loading: true });
    try {
      const [record, settings] = await Promise.all([
        this.commands.getMediaTranscript(this.file.workspaceId, this.file.mediaFilePath),
        this.commands.getConfigValue(REMOVE_WORDS_KEY).catch(() => null),
      ]);
      this.thresholdMs = pauseThresholdMs(settings);
      // The interface benchmark measures the first paint of the transcript from here.
      performance.mark(TRANSCRIPT_DATA_MARK);
      const state = record ? { record, gapKeys: await this.commands.getTranscriptDeletedGapKeys(this.file.workspaceId, this.file.mediaFilePath) } : null;
      this.show(state);
      if (state && this.doc) {
        const stored = await this.commands.getTranscriptTimelineRegionTimes(this.file.workspaceId, this.file.mediaFilePath);
        this.storedRegions = JSON.stringify(stored);
        void this.storeRegions();
      }
    } catch (e) {
      this.report(e);
    } finally {
      this.set({ loading: false });
    }
  }

  // The editor is shown again after another view: what that view may have changed (the transcript, by
  // an applied correction, a speaker recognition or a speaker's new name; the pause length kept in
  // Settings) is read again, after any edit still on its way. The selection, Find and the history stay,
  // unless the words themselves are no longer those they name (see `wordsChanged`).
  refresh(): Promise<void> {
    return this.enqueue(async () => {
      this.thresholdMs = pauseThresholdMs(await this.commands.getConfigValue(REMOVE_WORDS_KEY).catch(() => null));
      await this.reread('ifWordsChanged');
    });
  }

  private get doc(): TranscriptDoc | null {
    return this.current.doc;
  }

  // Reads the transcript again and takes it as the new stored state. `resaved`: it was saved anew
  // (new segment ids), so the history is cleared, lost marks are named and the selection goes;
  // 'ifWordsChanged': so when the record read shows it was.
  async reread(resaved: boolean | 'ifWordsChanged'): Promise<void> {
    const before = this.current.state;
    try {
      const record = await this.commands.getMediaTranscript(this.file.workspaceId, this.file.mediaFilePath);
      const gapKeys = record ? await this.commands.getTranscriptDeletedGapKeys(this.file.workspaceId, this.file.mediaFilePath) : [];
      this.adopt(record, gapKeys, resaved === 'ifWordsChanged' ? wordsChanged(before?.record ?? null, record) : resaved, before);
    } catch (e) {
      this.report(e);
    }
  }

  // A record that a transcription or recognition command answered with.
  adopt(record: StoredTranscriptRecord | null, gapKeys: string[], resaved: boolean, before = this.current.state): void {
    const state = record ? { record: reconcileRecord(before?.record ?? null, record), gapKeys } : null;
    if (resaved) {
      this.history.clear();
      const lost = before && state ? lostMarks(before, state) : null;
      this.set({ lost: lost && anyLost(lost) ? lost : null, review: null, selection: null });
    }
    this.show(state);
    void this.storeRegions();
  }

  dismissLost(): void {
    this.set({ lost: null });
  }

  private async storeRegions(): Promise<void> {
    const { doc, state } = this.current;
    if (!doc || !state) return;
    const regions = timelineRegions(doc, state.gapKeys);
    const text = JSON.stringify(regions);
    if (text === this.storedRegions) return;
    this.storedRegions = text;
    try {
      await this.commands.updateTranscriptTimelineRegionTimes(this.file.workspaceId, this.file.mediaFilePath, regions);
    } catch (e) {
      this.storedRegions = '';
      this.report(e);
    }
  }

  // Runs after the actions asked for before it; the view stays usable meanwhile.
  private enqueue(work: () => Promise<void>): Promise<void> {
    const next = this.queue.then(work, work);
    this.queue = next.catch(() => undefined);
    return next;
  }

  private perform(which: 'edit' | 'undo' | 'redo', label: string, steps: () => Step[]): Promise<void> {
    return this.enqueue(async () => {
      const state = this.current.state;
      if (!state) return;
      const planned = which === 'edit' ? steps() : [];
      if (which === 'edit' && planned.length === 0) return;
      this.set({ busy: true, notice: null });
      const result = await perform(this.history, this.run, state, which, label, planned, this.show);
      this.set({ busy: false });
      if (result.failure) {
        this.report(result.failure.error);
        await this.reread(false);
      }
      await this.storeRegions();
    });
  }

  undo(): Promise<void> {
    return this.perform('undo', '', () => []);
  }

  redo(): Promise<void> {
    return this.perform('redo', '', () => []);
  }

  setSelection(selection: Selection | null): void {
    this.set({ selection, notice: null });
  }

  // Marks or clears the selection's marks; an empty selection does nothing. What the selection names
  // is taken when the edit is asked for, so an edit waiting behind another acts on the words the user
  // chose, not on a selection made meanwhile.
  changeMarks(mark: MarkKind, on: boolean): Promise<void> {
    const { doc, selection } = this.current;
    const targets = doc && selection ? targetsOf(doc, selection) : null;
    return this.perform('edit', `${on ? 'mark' : 'unmark'}-${mark}`, () => {
      const state = this.current.state;
      if (!state || !targets) return [];
      if (targets.leftOut > 0 && targets.ranges.length === 0 && targets.gapKeys.length === 0) this.set({ notice: 'gapNeedsSplit' });
      return on ? markSteps(state, targets, mark) : unmarkSteps(state, targets, mark);
    });
  }

  // Splits the segment after the word at the selection's focus (when asked for, as above).
  splitAtFocus(): Promise<void> {
    const { doc, selection } = this.current;
    const place = doc && selection ? placeOf(doc, selection.focus) : null;
    return this.perform('edit', 'split', () => {
      if (!place || place.token.kind !== 'word') return [];
      if (place.token.wordId === null) {
        this.set({ notice: 'wordHasNoId' });
        return [];
      }
      return [{ kind: 'split', wordId: place.token.wordId }];
    });
  }

  // Merges the segment holding the selection's focus with the next one. The focus is named when the
  // merge is asked for, by its word (or, for a silence, by its segment), and looked for in the transcript
  // as it stands when the merge runs: a split still under way (S then M at once) has by then given the
  // word the segment it is merged from.
  mergeWithNext(): Promise<void> {
    const { doc, selection } = this.current;
    const place = doc && selection ? placeOf(doc, selection.focus) : null;
    const wordId = place?.token.kind === 'word' ? place.token.wordId : null;
    const segmentId = place ? doc?.record.segments[place.segment]?.id : undefined;
    return this.perform('edit', 'merge', () => {
      const record = this.current.state?.record;
      if (!record) return [];
      const at = wordId !== null ? segmentHoldingWord(record, wordId) : record.segments.findIndex((s) => s.id === segmentId);
      const left = at >= 0 ? record.segments[at] : undefined;
      const right = at >= 0 ? record.segments[at + 1] : undefined;
      if (!left || !right || !canMerge(left, right)) {
        this.set({ notice: 'nothingToMerge' });
        return [];
      }
      return [{ kind: 'merge', leftSegmentId: left.id, rightSegmentId: right.id }];
    });
  }

  assignSpeaker(segmentId: number, speakerName: string, fromHereOn: boolean): Promise<void> {
    return this.perform('edit', 'speaker', () => [{ kind: fromHereOn ? 'assignSpeakerFromSegment' : 'assignSpeaker', segmentId, speakerName }]);
  }

  // A new workspace speaker with this segment's voice, given to the segment (the assignment is the
  // undoable part; the speaker stays in the workspace).
  async createSpeakerFromSegment(segmentId: number, name: string): Promise<void> {
    let created = false;
    await this.enqueue(async () => {
      try {
        await this.commands.createWorkspaceSpeakerFromSegment(this.file.workspaceId, this.file.mediaFilePath, segmentId, name);
        created = true;
      } catch (e) {
        this.report(e);
      }
    });
    if (created) await this.assignSpeaker(segmentId, name, false);
  }

  smartRemove(): Promise<void> {
    return this.enqueue(async () => {
      const before = this.current.state;
      if (!before) return;
      this.set({ busy: true });
      let result: SmartRemoveTranscriptWordsResult;
      try {
        result = await this.commands.smartRemoveTranscriptWords(this.file.workspaceId, this.file.mediaFilePath);
      } catch (e) {
        this.set({ busy: false });
        this.report(e);
        return;
      }
      const after: DocState = { record: reconcileRecord(before.record, result.record), gapKeys: result.persistedDeletedGapKeys };
      const items = await this.takeRun('smart-removal', before, after, result.deletedGapKeys);
      this.set({ busy: false, review: items });
    });
  }

  // What a run stored (smart removal, an AI duplicate detection) becomes one undo entry; its items.
  private async takeRun(label: string, before: DocState, after: DocState, newGapKeys: readonly string[]): Promise<ReviewItem[]> {
    const items = reviewItems(before, buildDoc(after.record, this.thresholdMs), newGapKeys);
    this.history.recordEdit(label, undoOfRun(items));
    this.show(after);
    await this.storeRegions();
    return items;
  }

  // Deletions the back end stored on its own (an AI duplicate detection or an agent's answer): the
  // transcript is read again and what is newly deleted is one undo step, whose items are returned.
  adoptStoredRun(label: string): Promise<ReviewItem[]> {
    let items: ReviewItem[] = [];
    return this.enqueue(async () => {
      const before = this.current.state;
      if (!before) return;
      try {
        const record = await this.commands.getMediaTranscript(this.file.workspaceId, this.file.mediaFilePath);
        if (!record) return;
        items = await this.takeRun(label, before, { record: reconcileRecord(before.record, record), gapKeys: before.gapKeys }, []);
      } catch (e) {
        this.report(e);
      }
    }).then(() => items);
  }

  // Restores one item of a run without touching the smart-removal review.
  restoreItem(item: ReviewItem): Promise<void> {
    return this.perform('edit', 'restore', () => [item.restore]);
  }

  async restoreReviewItem(item: ReviewItem): Promise<void> {
    await this.restoreItem(item);
    const review = this.current.review;
    if (review) this.set({ review: review.filter((i) => i.key !== item.key) });
  }

  closeReview(): void {
    this.set({ review: null });
  }

  // Find: the matches of the query, the current one the first after the selection.
  find(query: string): void {
    const state = this.current.state;
    const matches = state ? findMatches(state.record, query) : [];
    this.set({ find: { query, matches, current: matches.length > 0 ? 0 : -1 } });
  }

  stepFind(forward: boolean): FindMatch | null {
    const { find, doc, selection } = this.current;
    if (find.matches.length === 0 || !doc) return null;
    const here = find.current >= 0 ? find.matches[find.current] : null;
    const place = selection ? placeOf(doc, ordered(selection)[0]) : null;
    const segment = here?.segment ?? place?.segment ?? 0;
    const offset = here?.start ?? (place && place.token.kind === 'word' ? place.token.start : 0);
    const current = nextMatch(find.matches, segment, offset, forward);
    this.set({ find: { ...find, current } });
    return find.matches[current] ?? null;
  }
}
