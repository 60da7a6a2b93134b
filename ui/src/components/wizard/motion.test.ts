import { describe, expect, it } from 'vitest';

import { cubicBezier, edgeAt, edgeDelays, edgeEasing } from './motion';

describe('the edge timing curve', () => {
  it('is the CSS curve cubic-bezier(0.65, 0, 0.35, 1)', () => {
    // Symmetric about the middle, slow at both ends.
    expect(edgeEasing(0)).toBe(0);
    expect(edgeEasing(1)).toBe(1);
    expect(edgeEasing(0.5)).toBeCloseTo(0.5, 5);
    expect(edgeEasing(0.25) + edgeEasing(0.75)).toBeCloseTo(1, 5);
    expect(edgeEasing(0.1)).toBeLessThan(0.02);
    expect(edgeEasing(0.9)).toBeGreaterThan(0.98);
  });

  it('matches the linear curve and the standard "ease-in-out" figures', () => {
    const linear = cubicBezier(0, 0, 1, 1);
    for (const t of [0.1, 0.3, 0.7]) expect(linear(t)).toBeCloseTo(t, 5);
    // CSS "ease-in-out" at a quarter of its time.
    expect(cubicBezier(0.42, 0, 0.58, 1)(0.25)).toBeCloseTo(0.1291, 3);
  });
});

describe('the two edges', () => {
  it.each([
    ['forward: the right edge leads', true, { left: 120, right: 0 }],
    ['backward: the left edge leads', false, { left: 0, right: 120 }],
  ])('%s', (_name, forward, delays) => {
    expect(edgeDelays(forward)).toEqual(delays);
  });

  it.each([
    [0, 10],
    [120, 10],
    [295, 15],
    [470, 20],
    [1000, 20],
  ])('an edge delayed 120 ms, %i ms in', (elapsed, value) => {
    expect(edgeAt(10, 20, elapsed, 120)).toBeCloseTo(value, 5);
  });
});
