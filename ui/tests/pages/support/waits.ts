// The page's timers of one delay, counted as the page sets and clears them.

import type { Page } from 'playwright-core';

export interface Waits {
  set: number;
  pending: number;
}

/** Counts the page's timers of `ms`: how many were set, how many are still pending. */
export async function watchWaits(page: Page, ms: number): Promise<() => Promise<Waits>> {
  await page.evaluate((delayMs) => {
    const w = window as unknown as Record<string, unknown> & { __waits: { set: number; pending: Set<unknown> } };
    const set = window.setTimeout.bind(window);
    const clear = window.clearTimeout.bind(window);
    w.__waits = { set: 0, pending: new Set() };
    w.setTimeout = (fn: () => void, delay?: number, ...rest: unknown[]) => {
      const id = set(fn, delay, ...rest);
      if (delay === delayMs) {
        w.__waits.set += 1;
        w.__waits.pending.add(id);
      }
      return id;
    };
    w.clearTimeout = (id?: number) => {
      w.__waits.pending.delete(id);
      clear(id);
    };
  }, ms);
  return () =>
    page.evaluate(() => {
      const { set, pending } = (window as unknown as { __waits: { set: number; pending: Set<unknown> } }).__waits;
      return { set, pending: pending.size };
    });
}
