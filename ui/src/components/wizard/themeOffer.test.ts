import { describe, expect, it } from 'vitest';

import { offeredThemes, swatchVariants } from './themeOffer';

const variants = (count: number) => Array.from({ length: count }, (_, i) => ({ id: i + 1 }));
const ids = (list: { id: string | number }[]) => list.map((variant) => variant.id);

describe('the swatches shown', () => {
  it.each<[string, number, string | undefined, number[]]>([
    ['eight variants, the seventh selected: the first four and the seventh', 8, '7', [1, 2, 3, 4, 7]],
    ['eight variants, the third selected: the first five', 8, '3', [1, 2, 3, 4, 5]],
    ['eight variants, the fifth selected: the first five', 8, '5', [1, 2, 3, 4, 5]],
    ['eight variants, none selected: the first five', 8, undefined, [1, 2, 3, 4, 5]],
    ['eight variants, a selected id the theme lacks: the first five', 8, '99', [1, 2, 3, 4, 5]],
    ['three variants, the second selected: all three', 3, '2', [1, 2, 3]],
    ['six variants, the sixth selected: it takes the fifth place', 6, '6', [1, 2, 3, 4, 6]],
  ])('%s', (_name, count, selected, expected) => {
    expect(ids(swatchVariants(variants(count), selected))).toEqual(expected);
  });
});

describe('the themes offered', () => {
  it('are the listed themes with a preview picture, in the list\'s order', () => {
    const listed = ['square', 'neon', 'quavely', 'classic', 'classical', 'toString', '__proto__'].map((slug, i) => ({
      id: i,
      slug,
      name: slug,
    }));
    expect(offeredThemes(listed).map((theme) => theme.slug)).toEqual(['square', 'quavely', 'classical']);
    expect(offeredThemes([])).toEqual([]);
  });
});
