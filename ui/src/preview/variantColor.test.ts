import { describe, expect, it } from 'vitest';

import { extractVariantBgColor } from './variantColor';

describe('extractVariantBgColor', () => {
  it.each<[string, unknown, string]>([
    ['nothing', undefined, 'transparent'],
    ['an empty text', '', 'transparent'],
    ['a record instead of a text', { '--container-background': 'red' }, 'transparent'],
    ['none of the four properties', '--accent: #f00; --text: white', 'transparent'],
    ['the container background', '--container-background: #123456;', '#123456'],
    ['blanks around the colon', '--container-background   :   rgb(1, 2, 3)  ;', 'rgb(1, 2, 3)'],
    ['a value up to the end of the text', '--pc-overlay:#abcdef', '#abcdef'],
    ['a colon but no value', '--container-background:; --pc-overlay: blue', 'blue'],
    [
      'the order of the properties tried, not of the text',
      '--player-background: #222; --container-background: #111',
      '#111',
    ],
    ['the colour property when the plain one is absent', '--container-background-color: teal;', 'teal'],
    [
      'the plain property, not its longer namesake declared first',
      '--container-background-color: teal; --container-background: navy',
      'navy',
    ],
    ['the player background before the longer names', '--pc-overlay: red; --player-background: lime', 'lime'],
    ['a gradient with commas and brackets', '--container-background: linear-gradient(90deg, #000 0%, #fff 100%);', 'linear-gradient(90deg, #000 0%, #fff 100%)'],
  ])('%s', (_name, input, expected) => {
    expect(extractVariantBgColor(input)).toBe(expected);
  });
});
