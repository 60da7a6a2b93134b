// Animation frames and the page's monotonic clock, injectable so loops can be
// driven frame by frame in tests.

export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

/** Milliseconds of a monotonic clock. */
export type Clock = () => number;

export const animationFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export const monotonicClock: Clock = () => performance.now();

/** One kind of per-frame work: starting it again replaces the run before. */
export class FrameLoop {
  private handle: number | null = null;
  private run: object | null = null;

  constructor(private readonly frames: FrameScheduler) {}

  get running(): boolean {
    return this.run !== null;
  }

  /** Runs `step` on every frame from the next one on; the returned function stops this run only. */
  start(step: () => void): () => void {
    this.stop();
    const run = {};
    this.run = run;
    const tick = () => {
      if (this.run !== run) return;
      step();
      if (this.run === run) this.handle = this.frames.request(tick);
    };
    this.handle = this.frames.request(tick);
    return () => {
      if (this.run === run) this.stop();
    };
  }

  stop(): void {
    if (this.handle !== null) this.frames.cancel(this.handle);
    this.handle = null;
    this.run = null;
  }
}
