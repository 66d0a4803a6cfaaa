import { describe, expect, it } from 'vitest';
import { en, type MessageKey } from './en';
import { normalizeLanguage, translate } from './language';
import { zh } from './zh';

describe('message language', () => {
  it.each([
    ['zh', 'zh'],
    ['zh-CN', 'zh'],
    [' ZH-tw ', 'zh'],
    ['zh_CN', 'en'],
    ['zhx', 'en'],
    ['en-US', 'en'],
    ['fr', 'en'],
    ['', 'en'],
    [null, 'en'],
  ] as const)('%j is %s, as the back end decides', (tag, language) => {
    expect(normalizeLanguage(tag)).toBe(language);
  });

  it('fills named arguments and leaves unknown ones as written', () => {
    expect(translate('en', 'selector.openNamed', { name: 'Interview' })).toBe('Open Interview');
    expect(translate('zh', 'shell.tasksRunning', { count: 3 })).toBe('3 个正在运行');
    expect(translate('en', 'selector.openNamed')).toBe('Open {{name}}');
  });

  it.each([
    ['en', 0, '0 highlighted parts in this file.'],
    ['en', 1, '1 highlighted part in this file.'],
    ['en', 2, '2 highlighted parts in this file.'],
    ['zh', 1, '此文件有 1 处高光。'],
    ['zh', 2, '此文件有 2 处高光。'],
  ] as const)('a count takes the plural form of %s: %d', (language, count, text) => {
    expect(translate(language, 'davinci.highlightCount', { count })).toBe(text);
  });

  // An English count of one followed by a plural noun ("1 matches") lacks its singular form.
  it('has a singular form for every English text that counts things', () => {
    const counted = (Object.keys(en) as MessageKey[]).filter((key) => !/\.(one|other)$/.test(key) && en[key].includes('{{count}}'));
    const plural = /\b1 (\S+ )?[\w-]*[a-rt-z]s\b/;
    expect(counted.filter((key) => plural.test(translate('en', key, { count: 1 })))).toEqual([]);
    expect(translate('en', 'library.matches', { count: 1 })).toBe('1 match');
    expect(translate('en', 'library.matches', { count: 2 })).toBe('2 matches');
  });

  it('has every text in both languages with the same arguments', () => {
    const names = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
    for (const key of Object.keys(en) as MessageKey[]) {
      expect(zh[key].trim(), key).not.toBe('');
      expect(names(zh[key]), key).toEqual(names(en[key]));
    }
    expect(Object.keys(zh).sort()).toEqual(Object.keys(en).sort());
  });

  it('calls transcription by one term in Chinese', () => {
    expect(Object.entries(zh).filter(([, text]) => text.includes('转录'))).toEqual([]);
  });
});
