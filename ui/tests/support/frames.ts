import type { FrameScheduler } from '../../src/player/frames';

/** Frames and time that a test moves by hand: each `frame()` advances the clock, then runs what was requested. */
export class ManualFrames implements FrameScheduler {
  time = 0;
  private next = 1;
  private readonly pending = new Map<number, () => void>();

  readonly now = (): number => this.time;

  request(callback: () => void): number {
    const handle = this.next++;
    this.pending.set(handle, callback);
    return handle;
  }

  cancel(handle: number): void {
    this.pending.delete(handle);
  }

  get requested(): number {
    return this.pending.size;
  }

  /** Moves time on by `ms`, then runs one frame. */
  frame(ms = 16): void {
    this.time += ms;
    const callbacks = [...this.pending.values()];
    this.pending.clear();
    for (const callback of callbacks) callback();
  }

  /** Runs `count` frames `ms` apart. */
  frames(count: number, ms = 16): void {
    for (let i = 0; i < count; i++) this.frame(ms);
  }

  /** Moves time on without a frame. */
  advance(ms: number): void {
    this.time += ms;
  }
}
