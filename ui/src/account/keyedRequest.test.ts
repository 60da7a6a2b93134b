import { describe, expect, it, vi } from 'vitest';
import { effectScope, nextTick, ref } from 'vue';

import { deferred, type Deferred } from '../../tests/support/deferred';
import { clearCache, keyedRequest } from './keyedRequest';

let keys = 0;

/** A request under a key of its own whose replies the test settles by hand. */
function scripted() {
  const replies: Deferred<string>[] = [];
  const signals: AbortSignal[] = [];
  const trigger = ref(0);
  const send = vi.fn((signal: AbortSignal) => {
    signals.push(signal);
    const reply = deferred<string>();
    replies.push(reply);
    return reply.promise;
  });
  const key = `test-${keys++}`;
  return { key, request: keyedRequest(key, send, trigger), send, replies, signals, trigger };
}

describe('keyedRequest', () => {
  it('is one request per key', () => {
    const { key, request } = scripted();
    expect(keyedRequest(key, () => Promise.resolve('other'), ref(0))).toBe(request);
  });

  it('goes idle → pending → success, then answers from the cache without sending', async () => {
    const { request, send, replies } = scripted();
    expect(request.status.value).toBe('idle');
    const asked = request.ask();
    expect(request.status.value).toBe('pending');
    replies[0]!.resolve('first');
    await asked;
    expect([request.status.value, request.data.value]).toEqual(['success', 'first']);

    await request.ask();
    expect(send).toHaveBeenCalledTimes(1);
    expect([request.status.value, request.data.value]).toEqual(['success', 'first']);
  });

  it('keeps the cache through a failure and is emptied only by a clear', async () => {
    const { key, request, send, replies } = scripted();
    const first = request.ask();
    replies[0]!.resolve('cached');
    await first;

    clearCache(key);
    expect([request.status.value, request.data.value]).toEqual(['idle', undefined]);
    const second = request.ask();
    const failure = Object.assign(new Error('[GET] "/x": 500'), { statusCode: 500 });
    replies[1]!.reject(failure);
    await expect(second).resolves.toBeUndefined();
    expect([request.status.value, request.data.value, request.error.value]).toEqual(['error', undefined, failure]);
    expect(send).toHaveBeenCalledTimes(2);
  });

  it('applies only the newest of overlapping requests and cancels the older', async () => {
    const { request, replies, signals } = scripted();
    const older = request.ask();
    const newer = request.ask();
    expect(signals[0]!.aborted).toBe(true);
    replies[1]!.resolve('newer');
    await newer;
    replies[0]!.resolve('older');
    await older;
    expect([request.status.value, request.data.value]).toEqual(['success', 'newer']);
  });

  it('drops a running request when cleared', async () => {
    const { request, replies, signals } = scripted();
    const running = request.ask();
    request.clear();
    expect(signals[0]!.aborted).toBe(true);
    replies[0]!.resolve('late');
    await running;
    expect([request.status.value, request.data.value]).toEqual(['idle', undefined]);
  });

  it('updates the result in the cache too', async () => {
    const { request, send, replies } = scripted();
    const asked = request.ask();
    replies[0]!.resolve('pending');
    await asked;
    request.update('connected');
    request.data.value = 'overwritten by a page';
    await request.ask();
    expect(request.data.value).toBe('connected');
    expect(send).toHaveBeenCalledTimes(1);
  });

  it('asks once per trigger change while any follower lives, and not after the last one is gone', async () => {
    const { request, send, trigger } = scripted();
    const first = effectScope();
    const second = effectScope();
    first.run(() => request.follow());
    second.run(() => request.follow());
    request.follow(); // outside any component: no follower

    trigger.value++;
    await nextTick();
    expect(send).toHaveBeenCalledTimes(1);

    first.stop();
    request.clear();
    trigger.value++;
    await nextTick();
    expect(send).toHaveBeenCalledTimes(2);

    second.stop();
    request.clear();
    trigger.value++;
    await nextTick();
    expect(send).toHaveBeenCalledTimes(2);
  });
});
