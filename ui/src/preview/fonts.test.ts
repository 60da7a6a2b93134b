import { describe, expect, it } from 'vitest';

import { familyKey, renameFamilies } from './fonts';
import { MAX_PREVIEW_ELEMENTS, tooLargeText } from './still';

describe('familyKey', () => {
  it.each<[string, string | null]>([
    ['"General Sans"', 'general sans'],
    ["'General\\20 Sans'", 'general sans'],
    ['  General   Sans ', 'general sans'],
    ['GENERAL sans', 'general sans'],
    ['"General  Sans"', 'general  sans'],
    ['sans-serif', null],
    ['"sans-serif"', 'sans-serif'],
    ['var(--font)', null],
    ['700 14px Foo', null],
  ])('%s names %s', (item, key) => {
    expect(familyKey(item)).toBe(key);
  });
});

describe('renameFamilies', () => {
  const renames = new Map([
    ['general sans', 'p-0'],
    ['mono', 'p-1'],
  ]);
  it.each([
    ['a list', '"General Sans", Mono, sans-serif', '"p-0", "p-1", sans-serif'],
    ['unquoted words in another case', 'general  SANS', '"p-0"'],
    ['a whole font in a custom property', "700 14px/1.2 'General Sans', serif", '700 14px/1.2 "p-0", serif'],
    ['a generic family of the same name', 'monospace, "Other"', 'monospace, "Other"'],
    ['commas in strings and functions', '"a, Mono", var(--x, Mono)', '"a, Mono", var(--x, Mono)'],
  ])('in %s', (_name, value, renamed) => {
    expect(renameFamilies(value, renames)).toBe(renamed);
  });
});

describe('tooLargeText', () => {
  it.each([
    ['as many tags as a preview draws', '<i>'.repeat(MAX_PREVIEW_ELEMENTS), false],
    ['one tag more', '<i>'.repeat(MAX_PREVIEW_ELEMENTS + 1), true],
    ['closing tags and text, which make no element', '</i> < 3'.repeat(MAX_PREVIEW_ELEMENTS), false],
    ['a text longer than any view', 'x'.repeat(2_000_001), true],
  ])('%s: %s', (_name, view, large) => {
    expect(tooLargeText(view)).toBe(large);
  });
});
