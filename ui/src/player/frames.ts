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

/**
 * A step's answer: false when it has nothing to draw until something wakes the
 * loop, so an idle view asks for no frames at all.
 */
export type Step = () => boolean | void;

/** One kind of per-frame work: starting it again replaces the run before. */
export class FrameLoop {
  private handle: number | null = null;
  private run: object | null = null;
  private tick: (() => void) | null = null;

  constructor(private readonly frames: FrameScheduler) {}

  get running(): boolean {
    return this.run !== null;
  }

  /**
   * Runs `step` on every frame from the next one on, until it answers false;
   * `wake` resumes it. The returned function stops this run only.
   */
  start(step: Step): () => void {
    this.stop();
    const run = {};
    this.run = run;
    const tick = () => {
      this.handle = null;
      if (this.run !== run) return;
      if (step() === false) return;
      if (this.run === run) this.handle = this.frames.request(tick);
    };
    this.tick = tick;
    this.handle = this.frames.request(tick);
    return () => {
      if (this.run === run) this.stop();
    };
  }

  /** Asks for the next frame again when the run has gone idle. */
  wake(): void {
    if (this.run !== null && this.handle === null && this.tick !== null) this.handle = this.frames.request(this.tick);
  }

  stop(): void {
    if (this.handle !== null) this.frames.cancel(this.handle);
    this.handle = null;
    this.run = null;
    this.tick = null;
  }
}
