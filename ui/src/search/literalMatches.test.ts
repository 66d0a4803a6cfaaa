import { describe, expect, test } from 'vitest';
import { literalMatches } from './literalMatches';

describe('literalMatches', () => {
  test.each([
    [
      'Cut the clip, then cut again',
      'cut',
      [
        ['Cut', true],
        [' the clip, then ', false],
        ['cut', true],
        [' again', false],
      ],
    ],
    ['no words here', 'fox', [['no words here', false]]],
    ['anything', '  ', [['anything', false]]],
    [
      'aaa',
      'aa',
      [
        ['aa', true],
        ['a', false],
      ],
    ],
    ['fox', 'fox', [['fox', true]]],
  ])('%j searched for %j', (text, query, expected) => {
    expect(literalMatches(text, query).map((p) => [p.text, p.match])).toEqual(expected);
  });
});
