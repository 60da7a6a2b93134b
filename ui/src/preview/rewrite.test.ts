import { describe, expect, it } from 'vitest';

import { fitZoom, rootToHost, variablesRule, withoutHostBlocks } from './rewrite';

describe('rootToHost', () => {
  it.each([
    ['a root rule', ':root{--a:1}', ':host{--a:1}'],
    ['blanks before the brace', ':root \n\t{--a:1}', ':host \n\t{--a:1}'],
    ['every root rule', '<style>:root{--a:1}</style><style>:root {--b:2}</style>', '<style>:host{--a:1}</style><style>:host {--b:2}</style>'],
    ['a selector that only begins with :root', ':root .card{color:red} :root>p{}', ':root .card{color:red} :root>p{}'],
    ['a root in a selector list', 'p, :root{--a:1}', 'p, :host{--a:1}'],
  ])('%s', (_name, input, expected) => {
    expect(rootToHost(input)).toBe(expected);
  });
});

describe('withoutHostBlocks', () => {
  it.each([
    ['a host block', ':host{--a:1}#song{color:red}', '#song{color:red}'],
    ['blanks before the brace', ':host \n {--a:1; --b:2}p{}', 'p{}'],
    ['every host block', ':host{--a:1}p{}:host{--b:2}', 'p{}'],
    ['a host with an argument', ':host(.x){color:red}', ':host(.x){color:red}'],
    ['other rules', '#container{width:300px}', '#container{width:300px}'],
  ])('%s', (_name, input, expected) => {
    expect(withoutHostBlocks(input)).toBe(expected);
  });
});

describe('variablesRule', () => {
  it.each<[string, unknown, string]>([
    ['declarations', '--a: red; --b: 1px', ':host {--a: red; --b: 1px}'],
    ['nothing', undefined, ''],
    ['an empty text', '', ''],
    ['a record', { '--a': 'red' }, ''],
  ])('%s', (_name, input, expected) => {
    expect(variablesRule(input)).toBe(expected);
  });
});

describe('fitZoom', () => {
  it.each([
    ['a view twice as wide as its host', 250, 500, 0.5],
    ['a narrower view, never enlarged', 250, 200, 1],
    ['a view as wide as its host', 250, 250, 1],
    ['a host not laid out yet', 0, 500, 1],
    ['a view not laid out yet', 250, 0, 1],
  ])('%s', (_name, host, container, zoom) => {
    expect(fitZoom(host, container)).toBe(zoom);
  });
});
