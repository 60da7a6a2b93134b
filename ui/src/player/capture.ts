// When the core's audio capture runs: only while the view has bars to draw,
// they are not hidden and the track plays. Evaluations run one after another,
// so start and stop calls reach the core in the order they were decided.

import type { SpectrumSource } from '../bridge';

export interface CaptureDeps {
  /** Whether capture should run now. */
  wanted(): boolean;
  /** The source selector from the stored settings as they are now. */
  readSelector(): Promise<string>;
  start(selector: string): Promise<SpectrumSource | string>;
  stop(): Promise<void>;
  /** Stores `audio-capture-denied`. */
  setDenied(denied: boolean): Promise<void>;
  /** Forgets the spectrum, so the bars fall to zero. */
  clearSpectrum(): void;
}

export interface CaptureStatus {
  running: boolean;
  /** The selector last started; null while not running. */
  selector: string | null;
}

export interface CaptureQueue {
  /** Queues one evaluation; resolves once it has run. */
  sync(): Promise<void>;
  readonly status: Readonly<CaptureStatus>;
}

export function createCaptureQueue(deps: CaptureDeps): CaptureQueue {
  const status: CaptureStatus = { running: false, selector: null };
  let tail: Promise<void> = Promise.resolve();

  async function evaluate(): Promise<void> {
    const wanted = deps.wanted();
    const selector = wanted ? await deps.readSelector() : null;
    const run = selector !== null && selector !== '';
    if (run === status.running && (run ? selector : null) === status.selector) return;

    if (!run) {
      status.running = false;
      status.selector = null;
      try {
        await deps.stop();
      } catch (err) {
        console.error('Failed to stop audio capture:', err);
      }
      deps.clearSpectrum();
      return;
    }

    status.running = true;
    status.selector = selector;
    let reply: string;
    try {
      reply = await deps.start(selector);
    } catch (err) {
      console.error('Failed to start audio capture:', err);
      reply = 'idle';
    }
    if (reply === 'idle') {
      // Tried again at the next evaluation (the next track event at the latest).
      status.running = false;
      status.selector = null;
    } else if (reply === 'tap') {
      await deps.setDenied(false);
    } else if (reply === 'denied') {
      await deps.setDenied(true);
    }
  }

  return {
    status,
    sync() {
      const next = tail.then(evaluate).catch((err: unknown) => {
        console.error('Failed to evaluate audio capture:', err);
      });
      tail = next;
      return next;
    },
  };
}
