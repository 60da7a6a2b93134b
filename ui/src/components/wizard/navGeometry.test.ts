import { describe, expect, it } from 'vitest';

import { dotCentres, dotSizes, pillEdges, trackWidth } from './navGeometry';

const MACOS = dotSizes(9, 6);
const LINUX = dotSizes(8, 5);

describe('the step track', () => {
  it.each([
    ['macos', MACOS, 242, [13, 39, 65, 91, 117, 147, 177, 203, 229]],
    ['linux', LINUX, 216, [13, 39, 65, 91, 121, 151, 177, 203]],
  ])('on %s: width and dot centres', (_platform, sizes, width, centres) => {
    expect(trackWidth(sizes)).toBe(width);
    expect(dotCentres(sizes)).toEqual(centres);
  });

  it('has one larger dot, the final one', () => {
    expect(MACOS).toEqual([10, 10, 10, 10, 10, 18, 10, 10, 10]);
    expect(LINUX).toEqual([10, 10, 10, 10, 18, 10, 10, 10]);
  });

  // The pill's left and right ends from the track's left end, for each step.
  it.each([
    ['macos', MACOS, 5, [[0, 26], [26, 52], [52, 78], [78, 104], [104, 130], [138, 156], [164, 190], [190, 216], [216, 242]]],
    ['linux', LINUX, 4, [[0, 26], [26, 52], [52, 78], [78, 104], [112, 130], [138, 164], [164, 190], [190, 216]]],
  ])('on %s: the pill on every step', (_platform, sizes, finalIndex, spans) => {
    const width = trackWidth(sizes);
    const found = sizes.map((_, index) => {
      const { left, right } = pillEdges(sizes, index, finalIndex);
      return [left, width - right];
    });
    expect(found).toEqual(spans);
  });
});
