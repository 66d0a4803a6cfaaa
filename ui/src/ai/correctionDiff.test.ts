import { expect, test } from 'vitest';
import type { CorrectionReviewRow } from '@generated/bindings';
import { correctedPieces } from './correctionDiff';

const row = (key: string, start: number, end: number, wrong: string, correct: string): CorrectionReviewRow => ({
  key,
  segmentId: 1,
  originalText: '',
  wrong,
  correct,
  start,
  end,
});
const text = (pieces: { text: string }[]) => pieces.map((p) => p.text).join('');

test('accepted changes are applied, rejected ones keep the original, offsets count characters', () => {
  const original = '😀 the quik brown focks';
  const rows = [row('1:1', 17, 22, 'focks', 'fox'), row('1:0', 6, 10, 'quik', 'quick')];
  const both = correctedPieces(original, rows, new Set(['1:0', '1:1']));
  expect(text(both.before)).toBe(original);
  expect(text(both.after)).toBe('😀 the quick brown fox');
  const one = correctedPieces(original, rows, new Set(['1:0']));
  expect(text(one.after)).toBe('😀 the quick brown focks');
  expect(one.after.filter((p) => p.change === 'added').map((p) => p.text)).toEqual(['quick']);
  expect(text(correctedPieces(original, rows, new Set()).after)).toBe(original);
});
