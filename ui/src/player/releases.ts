import type { UnlistenFn } from '../bridge';

/** Subscriptions taken one after another, released together (newest first). */
export class Releases {
  private readonly fns: UnlistenFn[] = [];
  private released = false;

  /** Keeps `fn` to release later; one added after `release` is released at once. */
  add(fn: UnlistenFn): void {
    if (this.released) fn();
    else this.fns.push(fn);
  }

  release(): void {
    this.released = true;
    for (const fn of this.fns.splice(0).reverse()) fn();
  }
}
