import { afterEach, describe, expect, it, vi } from 'vitest';

import { deferred, type Deferred } from '../../tests/support/deferred';
import { createCaptureQueue, type CaptureDeps } from './capture';

interface Harness {
  deps: CaptureDeps;
  /** What reached the core and the settings, in order. */
  log: string[];
  world: { wanted: boolean; selector: string };
  replies: (string | Error | Deferred<string>)[];
}

function harness(): Harness {
  const h: Harness = {
    log: [],
    world: { wanted: true, selector: 'Spotify' },
    replies: [],
    deps: {
      wanted: () => h.world.wanted,
      readSelector: async () => h.world.selector,
      start: async (selector) => {
        h.log.push(`start ${selector}`);
        const reply = h.replies.shift() ?? 'tap';
        if (reply instanceof Error) throw reply;
        return typeof reply === 'string' ? reply : reply.promise;
      },
      stop: async () => {
        h.log.push('stop');
      },
      setDenied: async (denied) => {
        h.log.push(`denied ${denied}`);
      },
      clearSpectrum: () => h.log.push('clear'),
    },
  };
  return h;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  vi.restoreAllMocks();
});

describe('capture evaluations', () => {
  it('start once while wanted, then stop and forget the spectrum once unwanted', async () => {
    const h = harness();
    const q = createCaptureQueue(h.deps);
    await q.sync();
    await q.sync();
    h.world.wanted = false;
    await q.sync();
    await q.sync();
    expect(h.log).toEqual(['start Spotify', 'denied false', 'stop', 'clear']);
    expect(q.status).toEqual({ running: false, selector: null });
  });

  it('call nothing while nothing runs and nothing is wanted', async () => {
    const h = harness();
    h.world.wanted = false;
    await createCaptureQueue(h.deps).sync();
    expect(h.log).toEqual([]);
  });

  it('start straight away with a new selector, without a stop', async () => {
    const h = harness();
    const q = createCaptureQueue(h.deps);
    await q.sync();
    h.world.selector = 'exact:com.google.Chrome:youtube.com';
    await q.sync();
    expect(h.log).toEqual(['start Spotify', 'denied false', 'start exact:com.google.Chrome:youtube.com', 'denied false']);
    expect(q.status).toEqual({ running: true, selector: 'exact:com.google.Chrome:youtube.com' });
  });

  it('treat an empty selector as nothing to capture', async () => {
    const h = harness();
    h.world.selector = '';
    await createCaptureQueue(h.deps).sync();
    expect(h.log).toEqual([]);
  });

  it.each([
    ['tap', ['start Spotify', 'denied false'], { running: true, selector: 'Spotify' }],
    ['denied', ['start Spotify', 'denied true'], { running: true, selector: 'Spotify' }],
    ['synthetic', ['start Spotify'], { running: true, selector: 'Spotify' }],
    ['idle', ['start Spotify'], { running: false, selector: null }],
  ])('after the reply %j store %j and leave the status %j', async (reply, log, status) => {
    const h = harness();
    h.replies.push(reply);
    const q = createCaptureQueue(h.deps);
    await q.sync();
    expect(h.log).toEqual(log);
    expect(q.status).toEqual(status);
  });

  it.each([
    ['idle', 'idle', 2],
    ['a failed call', new Error('no core'), 2],
    ['synthetic', 'synthetic', 1],
    ['denied', 'denied', 1],
  ])('try again at the next evaluation after %s only when not kept running', async (_name, first, starts) => {
    const h = harness();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    h.replies.push(first, 'tap');
    const q = createCaptureQueue(h.deps);
    await q.sync();
    await q.sync();
    expect(h.log.filter((l) => l.startsWith('start'))).toHaveLength(starts);
    if (first instanceof Error) expect(error).toHaveBeenCalledWith('Failed to start audio capture:', first);
  });

  it('run one after another in the order queued, each deciding when its turn comes', async () => {
    const h = harness();
    const held = deferred<string>();
    h.replies.push(held);
    const q = createCaptureQueue(h.deps);
    const first = q.sync();
    await settle();
    expect(h.log).toEqual(['start Spotify']);
    h.world.wanted = false;
    const second = q.sync();
    const third = q.sync();
    h.world.wanted = true;
    h.world.selector = 'Apple';
    await settle();
    // Nothing else starts while the first start is unanswered.
    expect(h.log).toEqual(['start Spotify']);
    held.resolve('synthetic');
    await Promise.all([first, second, third]);
    // The later ones see the settings as they are when their turn comes.
    expect(h.log).toEqual(['start Spotify', 'start Apple', 'denied false']);
  });

  it('keep going after a failed stop, still forgetting the spectrum, and after a failed evaluation', async () => {
    const h = harness();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const q = createCaptureQueue({
      ...h.deps,
      stop: async () => {
        h.log.push('stop');
        throw new Error('stop failed');
      },
    });
    await q.sync();
    h.world.wanted = false;
    await q.sync();
    expect(h.log).toEqual(['start Spotify', 'denied false', 'stop', 'clear']);
    expect(error).toHaveBeenCalledWith('Failed to stop audio capture:', new Error('stop failed'));

    h.world.wanted = true;
    const broken = createCaptureQueue({ ...h.deps, readSelector: () => Promise.reject(new Error('store gone')) });
    await expect(broken.sync()).resolves.toBeUndefined();
    h.world.wanted = false;
    await expect(broken.sync()).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith('Failed to evaluate audio capture:', new Error('store gone'));
  });
});
