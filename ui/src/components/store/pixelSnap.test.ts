import type { EmblaCarouselType } from 'embla-carousel';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FRAME_INTERVAL_MS, snapToDevicePixels } from './pixelSnap';

// The parts of the carousel's interface the snapping touches: its engine's
// translate, the position it is moving to and the pace of its ease, replaced by
// a new engine on each reInit, and its events. Unless a test sets it, the rest
// is far from every move. `endedAt` counts the positions written before the
// ease was first told to end.
function fakeCarousel() {
  const written: number[] = [];
  const listeners = new Set<() => void>();
  let rest = 1e6;
  let endedAt: number | undefined;
  const newEngine = () => ({
    target: { get: () => rest },
    scrollBody: {
      useDuration: (duration: number) => {
        if (duration === 0) endedAt ??= written.length;
      },
    },
    translate: {
      to: (target: number) => void written.push(target),
      clear: () => void written.push(NaN),
    },
  });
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
    clear: () => engine.translate.clear(),
    reInit: () => {
      engine = newEngine();
      for (const fn of listeners) fn();
    },
    restAt: (position: number) => void (rest = position),
    endedAt: () => endedAt,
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
    snapToDevicePixels(c.api, () => ratio, 0);
    for (const m of moves) c.move(m);
    expect(c.written).toEqual(expected);
  });

  // The tail of the carousel's own ease of a 482 px slide, a frame apart, then
  // the next slide's first frame. The carousel's translate draws only a changed value.
  it.each([
    [1, [-439, -456, -467.4, -474, -478, -480, -481, -482.6, -483, -482.2, -482], [-439, -456, -467, -474, -482], -500],
    [2, [-467.4, -474, -478, -480.3, -481, -482.6, -483, -482.2], [-467.5, -474, -478, -482], -499.5],
  ])('at a pixel ratio of %d draws a slide near its rest at the rest, overshoot and all, and ends its ease there', (ratio, moves, tail, next) => {
    const c = fakeCarousel();
    const drawn = () => c.written.filter((v, i, all) => i === 0 || v !== all[i - 1]);
    c.restAt(-482);
    snapToDevicePixels(c.api, () => ratio, 0);
    for (const m of moves) c.move(m);
    expect(drawn()).toEqual(tail);
    // Told to end as it wrote its rest, not before.
    expect(c.endedAt()).toBe(c.written.indexOf(-482));
    c.restAt(-964);
    c.move(-482);
    c.move(-499.6);
    expect(drawn()).toEqual([...tail, next]);
  });

  it('snaps the engine a reInit brings; undone, it writes positions as they come again', () => {
    const c = fakeCarousel();
    const undo = snapToDevicePixels(c.api, () => 1, 0);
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

describe('snapToDevicePixels, paced', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  // One move per animation frame of a 60 Hz display, `frames` of them from `from` on.
  function slide(c: ReturnType<typeof fakeCarousel>, from: number, frames: number) {
    for (let i = 0; i < frames; i++) {
      c.move(from + i);
      vi.advanceTimersByTime(1000 / 60);
    }
  }

  it('writes every other frame of a 60 Hz slide and the position it comes to rest at', () => {
    const c = fakeCarousel();
    snapToDevicePixels(c.api, () => 1);
    slide(c, 0, 6);
    expect(c.written).toEqual([0, 2, 4]);
    // The slide ended on a frame held back: it is written once an interval has passed.
    vi.advanceTimersByTime(FRAME_INTERVAL_MS);
    expect(c.written).toEqual([0, 2, 4, 5]);
    vi.advanceTimersByTime(1000);
    expect(c.written).toEqual([0, 2, 4, 5]);
  });

  it('writes at once after a rest, and every frame of a display as slow as the pace', () => {
    const c = fakeCarousel();
    snapToDevicePixels(c.api, () => 1);
    c.move(10);
    vi.advanceTimersByTime(5000);
    c.move(20);
    expect(c.written).toEqual([10, 20]);
    for (const target of [21, 22, 23]) {
      vi.advanceTimersByTime(FRAME_INTERVAL_MS);
      c.move(target);
    }
    expect(c.written).toEqual([10, 20, 21, 22, 23]);
  });

  it('drops a held position when the carousel clears its own, reInits or is undone', () => {
    const cases: [string, (c: ReturnType<typeof fakeCarousel>, undo: () => void) => void][] = [
      ['clear', (c) => c.clear()],
      ['reInit', (c) => c.reInit()],
      ['undo', (_, undo) => undo()],
    ];
    for (const [name, end] of cases) {
      const c = fakeCarousel();
      const undo = snapToDevicePixels(c.api, () => 1);
      c.move(1);
      c.move(2);
      end(c, undo);
      vi.advanceTimersByTime(1000);
      expect(c.written.filter((v) => !Number.isNaN(v)), name).toEqual([1]);
    }
  });
});
