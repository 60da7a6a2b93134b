import type { EmblaCarouselType } from 'embla-carousel';
import { describe, expect, it } from 'vitest';

import { snapToDevicePixels } from './pixelSnap';

// The parts of the carousel's interface the snapping touches: its engine's
// translate, replaced by a new engine on each reInit, and its events.
function fakeCarousel() {
  const written: number[] = [];
  const listeners = new Set<() => void>();
  const newEngine = () => ({ translate: { to: (target: number) => void written.push(target) } });
  let engine = newEngine();
  const api = {
    internalEngine: () => engine,
    on: (name: string, fn: () => void) => {
      if (name === 'reInit') listeners.add(fn);
    },
    off: (name: string, fn: () => void) => {
      if (name === 'reInit') listeners.delete(fn);
    },
  };
  return {
    api: api as unknown as EmblaCarouselType,
    move: (target: number) => engine.translate.to(target),
    reInit: () => {
      engine = newEngine();
      for (const fn of listeners) fn();
    },
    written,
    listening: () => listeners.size,
  };
}

describe('snapToDevicePixels', () => {
  it.each([
    [1, [-240.99, -240.5, -240.49, 12.3, 0.2], [-241, -240, -240, 12, 0]],
    [2, [-240.99, -240.3, -240.2, 12.3, 0.2], [-241, -240.5, -240, 12.5, 0]],
  ])('at a pixel ratio of %d writes each position rounded to a device pixel', (ratio, moves, expected) => {
    const c = fakeCarousel();
    snapToDevicePixels(c.api, () => ratio);
    for (const m of moves) c.move(m);
    expect(c.written).toEqual(expected);
  });

  it('snaps the engine a reInit brings; undone, it writes positions as they come again', () => {
    const c = fakeCarousel();
    const undo = snapToDevicePixels(c.api, () => 1);
    c.reInit();
    c.move(3.7);
    expect(c.written).toEqual([4]);
    undo();
    expect(c.listening()).toBe(0);
    c.move(3.7);
    expect(c.written).toEqual([4, 3.7]);
    c.reInit();
    c.move(3.7);
    expect(c.written).toEqual([4, 3.7, 3.7]);
  });
});
