// The readers of stored settings built on storedValue.ts: the remote transcription options and the
// LLM suppliers, each given what a hand-edited store may hold.
import { describe, expect, it } from 'vitest';
import { DEFAULT_REMOTE_OPTIONS, remoteOptionsOf } from './remoteTranscription';
import { suppliersOf } from './supplierChoice';

describe('stored remote transcription options', () => {
  it.each([
    [null, DEFAULT_REMOTE_OPTIONS],
    ['zh', DEFAULT_REMOTE_OPTIONS],
    [[1, 2], DEFAULT_REMOTE_OPTIONS],
    [
      { language: 'zh', maxLineLength: 40, hotwordsEnabled: false, recognizeSpeakers: false, startTime: 1000, endTime: null },
      { language: 'zh', maxLineLength: 40, hotwordsEnabled: false, recognizeSpeakers: false, startTime: 1000, endTime: null },
    ],
    [
      { language: 7, maxLineLength: '40', recognizeSpeakers: 'no', startTime: Number.NaN, endTime: 5000, authToken: 'x' },
      { ...DEFAULT_REMOTE_OPTIONS, endTime: 5000 },
    ],
  ] as [unknown, typeof DEFAULT_REMOTE_OPTIONS][])('%j is read as %j', (stored, options) => expect(remoteOptionsOf(stored)).toEqual(options));
});

describe('stored suppliers', () => {
  const none = { supplier_id: '', enabled: false, api_url: '', api_key: '', model: null, models: null };
  it.each([
    [null, null],
    ['relay', null],
    [{ supplier_id: 'a' }, null],
    [
      [{ supplier_id: 'a', enabled: true, api_url: 'https://a.example', api_key: '', model: 'm', models: ['m', 'n'] }],
      [{ supplier_id: 'a', enabled: true, api_url: 'https://a.example', api_key: '', model: 'm', models: ['m', 'n'] }],
    ],
    [
      ['a', 7, null, { enabled: true }, { supplier_id: 'b', enabled: 'yes', models: 'm', model: 3, region: 'eu' }],
      [{ ...none, supplier_id: 'b', region: 'eu' }],
    ],
  ])('%j is read as %j', (stored, suppliers) => expect(suppliersOf(stored)).toEqual(suppliers));
});
