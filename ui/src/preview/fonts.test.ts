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
  // Faces named like a shorthand keyword, a size keyword, a generic family and a colour too.
  const renames = new Map([
    ['general sans', 'p-0'],
    ['mono', 'p-1'],
    ['bold', 'p-2'],
    ['large', 'p-3'],
    ['monospace', 'p-4'],
    ['beef', 'p-5'],
  ]);
  it.each([
    ['a list', '"General Sans", Mono, sans-serif', '"p-0", "p-1", sans-serif'],
    ['unquoted words in another case', 'general  SANS', '"p-0"'],
    ['a shorthand in a custom property', '20px Mono', '20px "p-1"'],
    ['a shorthand with several families', 'italic 600 20px/1.2 Mono, General Sans, serif', 'italic 600 20px/1.2 "p-1", "p-0", serif'],
    ['a shorthand with a quoted family', "700 14px/1.2 'General Sans', serif", '700 14px/1.2 "p-0", serif'],
    ['a keyword line height', 'bold 20px / normal Mono', 'bold 20px / normal "p-1"'],
    ['a keyword size', 'italic bold large Mono', 'italic bold large "p-1"'],
    ['a family named like a weight', 'bold 20px Bold, bold', 'bold 20px "p-2", "p-2"'],
    ['a weight and no family', 'bold italic', 'bold italic'],
    ['keywords and no size', 'bold Mono', 'bold Mono'],
    ['a family named like a size', 'large large, 12px LARGE', 'large "p-3", 12px "p-3"'],
    ['a generic family of the same name', 'monospace, "monospace"', 'monospace, "p-4"'],
    ['a colour of the same name', '0 0 2px #beef, #BEEF', '0 0 2px #beef, #BEEF'],
    ['the name repeated', 'Mono, mono, "MONO"', '"p-1", "p-1", "p-1"'],
    ['the name twice in one family', 'Mono Mono, 20px Mono Mono', 'Mono Mono, 20px Mono Mono'],
    ['the name as part of other words', 'Monotype, XMono, Mono-2, Mono2, -Mono, Mono_, 20pxMono', 'Monotype, XMono, Mono-2, Mono2, -Mono, Mono_, 20pxMono'],
    ['the name inside strings', '"20px Mono", "Mono, serif", "Mono', '"20px Mono", "Mono, serif", "Mono'],
    ['escaped names', String.raw`'Gen\65ral Sans', Gen\65 ral Sans, \4d ono`, '"p-0", "p-0", "p-1"'],
    ['addresses and other functions', 'url(Mono), url("Mono"), url( Mono ), local(Mono), calc(var(--x, Mono))', 'url(Mono), url("Mono"), url( Mono ), local(Mono), calc(var(--x, Mono))'],
    ['an address before the family', 'url(a.png) Mono', 'url(a.png) "p-1"'],
    ['var() fallbacks', 'var(--Mono), var(--x, Mono), var(--x, var(--y, 20px Mono, "Mono"))', 'var(--Mono), var(--x, "p-1"), var(--x, var(--y, 20px "p-1", "p-1"))'],
    ['a size from var()', 'var(--size) Mono', 'var(--size) "p-1"'],
    ['a family before var()', 'Mono var(--x)', 'Mono var(--x)'],
    ['comments', 'Mono /* Mono, Mono', '"p-1" /* Mono, Mono'],
  ])('in %s', (_name, value, renamed) => {
    expect(renameFamilies(value, renames)).toBe(renamed);
  });

  it.each([
    ['deeply nested', `${'var(--a, '.repeat(100_000)}Mono${')'.repeat(100_000)}`, (v: string) => v.replace('Mono', '"p-1"')],
    ['open to the end', `${'(['.repeat(100_000)}Mono`, (v: string) => v],
    ['a long run of words', `${'x '.repeat(200_000)}Mono, ${'Mono '.repeat(200_000)}`, (v: string) => v],
    ['many items', 'Mono, '.repeat(200_000), (v: string) => v.replaceAll('Mono', '"p-1"')],
  ])('in a huge value, %s', (_name, value, renamed) => {
    expect(renameFamilies(value, renames)).toBe(renamed(value));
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
