import { describe, expect, it } from 'vitest';
import { davinciClips, davinciTimeline } from './davinciRequests';

const word = (w: string, startMs: number, endMs: number) => ({ id: startMs, word: w, startMs, endMs, confidence: null });
const segment = (id: number, startMs: number, endMs: number, text: string, words: ReturnType<typeof word>[] | null) => ({
  id,
  segmentIndex: id,
  speakerId: null,
  speakerName: null,
  startMs,
  endMs,
  text,
  words,
  deletedRanges: [],
  highlightedRanges: [],
});

describe('davinciClips', () => {
  const segments = [
    segment(1, 0, 2000, 'the quick brown', [word('the', 0, 400), word(' quick', 500, 1000), word('brown', 1100, 1900)]),
    segment(2, 2500, 4000, 'fox jumps', [word('fox', 2500, 3000), word('jumps', 3100, 3900)]),
    segment(3, 5000, 6000, 'over the dog', null),
  ];

  it('gives each span the words inside it and one subtitle per segment part, in source seconds', () => {
    const [clip] = davinciClips([{ startMs: 700, endMs: 3050 }], segments);
    expect(clip).toEqual({
      startSeconds: 0.7,
      endSeconds: 3.05,
      text: 'quick brown fox',
      subtitles: [
        { startSeconds: 0.7, endSeconds: 2, text: 'quick brown' },
        { startSeconds: 2.5, endSeconds: 3.05, text: 'fox' },
      ],
    });
  });

  it('takes a segment without word times whole when it overlaps, and leaves a span without speech textless', () => {
    const clips = davinciClips(
      [
        { startMs: 5500, endMs: 7000 },
        { startMs: 4100, endMs: 4900 },
      ],
      segments,
    );
    expect(clips.map((c) => [c.text, c.subtitles?.length])).toEqual([
      ['over the dog', 1],
      ['', 0],
    ]);
  });
});

it('davinciTimeline makes one clip of the file per span', () => {
  expect(davinciTimeline('Cut', '/w/talk.mp4', [{ startMs: 1000, endMs: 2500 }])).toEqual({
    name: 'Cut',
    highlights: [{ clipPath: '/w/talk.mp4', inSeconds: 1, outSeconds: 2.5 }],
  });
});
