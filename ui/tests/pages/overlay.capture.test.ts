// When the overlay runs the core's audio capture: evaluations one after
// another, in order, whatever the core's replies take; retried after "idle"
// or a failed call; the replies stored as audio-capture-denied.

import { describe, expect, it } from 'vitest';

import { PROVIDER, SETTINGS, showingView, track, type Overlay } from './overlayScene';

const CAPTURE = /^(start|stop)_audio_capture$/;

/** How many capture evaluations read the stored provider so far (each one that wants capture does). */
function providerReads(o: Overlay): number {
  const { rid } = o.core.store(PROVIDER);
  return o.app.calls({ cmd: 'store|get', label: 'main' }).filter((c) => c.args.rid === rid && c.args.key === 'provider')
    .length;
}

/** The start and stop calls so far, once the page has made `count` of them. */
async function captureCalls(o: Overlay, count: number): Promise<string[]> {
  await expect.poll(() => o.calls(CAPTURE).length).toBe(count);
  return o.calls(CAPTURE);
}

describe('capture evaluations', () => {
  it('start while a track plays in a view with a visualizer, and stop on pause and on hiding the visualizer', async () => {
    const o = await showingView({ provider: { provider: 'Apple' } });
    expect(o.calls(CAPTURE)).toEqual([]);

    await o.app.emit('listenMusic', track());
    await o.app.emit('listenMusic', track());
    expect(await captureCalls(o, 1)).toEqual(['start_audio_capture {"provider":"Apple"}']);

    // Each evaluation decides on the state as it is when its turn comes: a change sent
    // while the one before still waits in the queue would be decided together with it.
    await o.app.emit('listenMusic', track({ is_playing: false }));
    await captureCalls(o, 2);
    await o.app.emit('listenMusic', track());
    await captureCalls(o, 3);
    o.core.storeSet(SETTINGS, 'hide-visualizer', true);
    await captureCalls(o, 4);
    o.core.storeSet(SETTINGS, 'hide-visualizer', false);
    expect(await captureCalls(o, 5)).toEqual([
      'start_audio_capture {"provider":"Apple"}',
      'stop_audio_capture',
      'start_audio_capture {"provider":"Apple"}',
      'stop_audio_capture',
      'start_audio_capture {"provider":"Apple"}',
    ]);
  });

  it('go one after another, in their order, while the core is slow to answer', async () => {
    const o = await showingView();
    const log: string[] = [];
    const answered = (cmd: string, reply: unknown, delayMs: number) =>
      o.core.reply(cmd, async (args) => {
        log.push(`${cmd} ${String(args.provider ?? '')}`.trim());
        await new Promise((resolve) => setTimeout(resolve, delayMs));
        log.push(`${cmd} answered`);
        return reply;
      });
    answered('start_audio_capture', 'tap', 300);
    answered('stop_audio_capture', null, 200);

    // The pause comes while the start is unanswered: its stop waits for the answer.
    await o.app.emit('listenMusic', track());
    await o.app.emit('listenMusic', track({ is_playing: false }));
    await expect.poll(() => log).toHaveLength(4);

    o.core.storeSet(PROVIDER, 'provider', 'Other');
    o.core.storeSet(PROVIDER, 'selected-source', 'com.google.Chrome');
    await o.app.emit('listenMusic', track());
    await expect.poll(() => log).toHaveLength(6);
    expect(log).toEqual([
      'start_audio_capture Spotify',
      'start_audio_capture answered',
      'stop_audio_capture',
      'stop_audio_capture answered',
      'start_audio_capture exact:com.google.Chrome',
      'start_audio_capture answered',
    ]);
  });

  it('decide when their turn comes: a play and a pause queued behind a slow stop start nothing', async () => {
    const o = await showingView();
    await o.app.emit('listenMusic', track());
    await expect.poll(() => o.calls(CAPTURE)).toHaveLength(1);
    o.core.reply('stop_audio_capture', { value: null }, { delayMs: 300 });
    await o.app.emit('listenMusic', track({ is_playing: false }));
    await expect.poll(() => o.calls(CAPTURE)).toHaveLength(2);
    const reads = providerReads(o);
    await o.app.emit('listenMusic', track());
    await o.app.emit('listenMusic', track({ is_playing: false }));
    // Neither wants capture when it runs: neither reads the provider.
    await new Promise((resolve) => setTimeout(resolve, 600));
    expect(o.calls(CAPTURE)).toEqual(['start_audio_capture {"provider":"Spotify"}', 'stop_audio_capture']);
    expect(providerReads(o)).toBe(reads);
  });

  it.each([
    ['"idle"', { value: 'idle' }, 2, undefined],
    ['a failed call', { error: 'emitter gone' }, 2, undefined],
    ['"synthetic"', { value: 'synthetic' }, 1, undefined],
    ['"denied"', { value: 'denied' }, 1, true],
    ['"tap"', { value: 'tap' }, 1, false],
  ])('after %s, the next track event starts again: %s starts in all', async (_name, reply, starts, denied) => {
    const o = await showingView({ setup: (core) => void core.replyOnce('start_audio_capture', reply) });
    const reads = providerReads(o);
    await o.app.emit('listenMusic', track());
    await expect.poll(() => o.calls(CAPTURE).length).toBe(1);
    await o.app.emit('listenMusic', track());
    await o.app.emit('listenMusic', track());
    await expect.poll(() => providerReads(o)).toBe(reads + 3);
    // Further events give none.
    await o.app.emit('listenMusic', track());
    await o.app.emit('listenMusic', track());
    await expect.poll(() => providerReads(o)).toBe(reads + 5);
    expect(o.calls(CAPTURE)).toHaveLength(starts);
    await expect.poll(() => o.core.store(SETTINGS).data.get('audio-capture-denied')).toBe(denied);
  });

  it('store a silence report as audio-capture-denied', async () => {
    const o = await showingView();
    await o.app.emit('audioCaptureSilent', true);
    await expect.poll(() => o.core.store(SETTINGS).data.get('audio-capture-denied')).toBe(true);
    await o.app.emit('audioCaptureSilent', 'no');
    await o.app.emit('audioCaptureSilent', false);
    await expect.poll(() => o.core.store(SETTINGS).data.get('audio-capture-denied')).toBe(false);
  });

  it('stop when a view without a visualizer replaces one with it', async () => {
    const o = await showingView();
    await o.app.emit('listenMusic', track());
    await expect.poll(() => o.calls(CAPTURE)).toEqual(['start_audio_capture {"provider":"Spotify"}']);
    await o.app.emit('theme-store-changed', { themeSlug: 'x', themeVariantId: 'y', view: '<div id="container"></div>' });
    await expect.poll(() => o.calls(CAPTURE)).toEqual(['start_audio_capture {"provider":"Spotify"}', 'stop_audio_capture']);
  });
});
