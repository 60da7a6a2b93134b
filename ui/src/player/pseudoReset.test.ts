import { describe, expect, it } from 'vitest';

import { PSEUDO_RESET, pseudoElementSelectors, scopePseudoReset, splitSelectorList } from './pseudoReset';

const SCOPED =
  '*,::backdrop{box-sizing:border-box;border:0 solid;margin:0;padding:0}' +
  ':not([data-theme-view] *)::before,:not([data-theme-view] *)::after{box-sizing:border-box;border:0 solid;margin:0;padding:0}';

describe('scopePseudoReset', () => {
  it('keeps the universal reset for all but the theme view, and every other rule as it was', () => {
    const css = `@layer base{*,:after,:before,::backdrop{${PSEUDO_RESET}}::file-selector-button{margin:0}}.a::before{content:""}`;
    expect(scopePseudoReset(css)).toBe(`@layer base{${SCOPED}::file-selector-button{margin:0}}.a::before{content:""}`);
  });

  it('reads the rule however it is spaced, commented and ordered', () => {
    const css = '*,\n::after,\n::before,\n::backdrop {\n  box-sizing: border-box; /* 1 */\n  padding: 0;\n  margin: 0;\n  border: 0 solid;\n}';
    expect(scopePseudoReset(css)).toContain(':not([data-theme-view] *)::before,:not([data-theme-view] *)::after{');
    expect(scopePseudoReset(css)).not.toMatch(/\*\s*,\s*::after/);
  });

  it.each([
    ['holds no such rule', '*{margin:0}'],
    ['holds it twice', `*,:after,:before,::backdrop{${PSEUDO_RESET}}*,:after,:before,::backdrop{${PSEUDO_RESET}}`],
    ['resets something else', '*,:after,:before,::backdrop{box-sizing:border-box;margin:0;padding:0}'],
  ])('refuses a sheet that %s', (_name, css) => {
    expect(() => scopePseudoReset(css)).toThrow(/universal pseudo-element reset/);
  });
});

describe('splitSelectorList', () => {
  it.each<[string, string[]]>([
    ['.a, .b', ['.a', '.b']],
    [':is(.a, .b)::before, .c', [':is(.a, .b)::before', '.c']],
    ['[title="a, b"]::after,.d', ['[title="a, b"]::after', '.d']],
    ["[title='a)']::after, .d", ["[title='a)']::after", '.d']],
    ['.a\\,b::before, .c', ['.a\\,b::before', '.c']],
  ])('splits %s', (list, parts) => {
    expect(splitSelectorList(list)).toEqual(parts);
  });
});

describe('pseudoElementSelectors', () => {
  const style = (selectorText: string, cssRules?: CSSRule[]) => ({ selectorText, cssRules }) as unknown as CSSRule;
  const block = (cssRules: CSSRule[]) => ({ cssRules }) as unknown as CSSRule;

  it.each<[string, CSSRule[], string[]]>([
    ['none', [style('#song'), style('.bar:hover')], []],
    ['both pseudo-elements, either colon form', [style('#a::before'), style('#b:after'), style('#c::AFTER')], ['#a::before', '#b:after', '#c::AFTER']],
    ['only the listed selectors that name one', [style('#a, #b::after, #c')], ['#b::after']],
    ['those in blocks of blocks', [block([block([style('#a::before')])])], ['#a::before']],
    ['nested ones in full', [style('#a, .b', [style('&::before'), style('.c::after')])], [':is(#a, .b)::before', ':is(#a, .b) .c::after']],
    ['each once', [style('#a::before'), block([style('#a::before')])], ['#a::before']],
    ['no other pseudo-elements or look-alikes', [style('#a::backdrop'), style('#a::before-x'), style('#a::marker')], []],
  ])('finds %s', (_name, rules, expected) => {
    expect(pseudoElementSelectors(rules)).toEqual(expected);
  });
});
