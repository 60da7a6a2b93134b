import { describe, expect, it } from 'vitest';

import { withoutImports } from './styleImports';

describe('withoutImports', () => {
  it.each<[string, string, string]>([
    ['a plain import', '@import url("https://x.test/a.css"); #song { color: red; }', ' #song { color: red; }'],
    ['an import without url()', "@import 'https://x.test/a.css' screen;#song{}", '#song{}'],
    ['an import to the end of the text', '#song{} @import url(https://x.test/a.css)', '#song{} '],
    ['an upper-case name', '@IMPORT url(https://x.test/a.css);', ''],
    ['an escaped name', '@\\69mport url(https://x.test/a.css);#a{}', '#a{}'],
    ['an escaped name with a space after the escape', '@\\000069 mport url(https://x.test/a.css);#a{}', '#a{}'],
    ['a semicolon inside the address', '@import url(https://x.test/a;b.css);#a{}', '#a{}'],
    ['a semicolon inside a quoted address', '@import "https://x.test/a;b.css";#a{}', '#a{}'],
    ['an import inside a block, leaving the block closed', '@media screen { @import url(x.css) } #a{}', '@media screen { } #a{}'],
    ['several imports', '@import url(a.css);@import url(b.css);p{}', 'p{}'],
  ])('removes %s', (_name, css, expected) => {
    expect(withoutImports(css)).toBe(expected);
  });

  it.each([
    ['other at-rules', '@media (min-width: 1px) { #a { color: red; } } @font-face { font-family: x; }'],
    ['a name that only starts like it', '@importance { } @imports x;'],
    ['the word in a string', '#song::after { content: "@import url(x.css);"; }'],
    ['the word in a comment', '/* @import url(x.css); */ #song { }'],
    ['escapes elsewhere', '#song::before { content: "\\201C"; } .a\\:b { }'],
  ])('keeps %s as written', (_name, css) => {
    expect(withoutImports(css)).toBe(css);
  });
});
