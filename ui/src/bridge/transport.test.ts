import { describe, expect, it } from 'vitest';

import { invoke } from './core';
import { deferred, track } from '../../tests/support/deferred';
import { withFakeShell } from '../../tests/support/withFakeShell';

const fake = withFakeShell();

// The id of the next request the page posts.
function nextRequestId(): Promise<number> {
  return new Promise((resolve) => {
    const onMessage = (e: MessageEvent) => {
      if (e.data?.quavelyIpc !== 'request') return;
      window.removeEventListener('message', onMessage);
      resolve(e.data.id as number);
    };
    window.addEventListener('message', onMessage);
  });
}

function ticks(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

describe('invoke', () => {
  it.each([
    ['null', null],
    ['false', false],
    ['zero', 0],
    ['text', 'ünï ✓ "quoted" \\ back'],
    ['list', [1, 'a', null]],
    ['nested object', { a: { b: [true, { c: 1.5 }] } }],
  ])('resolves with the parsed reply value (%s)', async (_name, value) => {
    fake().core.reply('get_theme_store', { value });
    await expect(invoke('get_theme_store')).resolves.toEqual(value);
  });

  it('sends the command and its arguments as one JSON text', async () => {
    const args = { provider: 'x"y', nested: { list: [1, null] } };
    const seen: unknown[] = [];
    const onMessage = (e: MessageEvent) => {
      if (e.data?.quavelyIpc === 'request') seen.push(e.data);
    };
    window.addEventListener('message', onMessage);
    fake().core.reply('init_music', { value: 'Task started.' }).reply('stop_music', { value: 'Task stopped.' });
    await invoke('init_music', args);
    await invoke('stop_music');
    window.removeEventListener('message', onMessage);

    expect(seen).toHaveLength(2);
    const [first, second] = seen as { id: number; message: string }[];
    expect(typeof first!.message).toBe('string');
    expect(JSON.parse(first!.message)).toEqual({ cmd: 'init_music', args });
    expect(JSON.parse(second!.message)).toEqual({ cmd: 'stop_music', args: {} });
    expect(first!.id).not.toBe(second!.id);
  });

  it.each([
    ['a scripted error', 'music task is already running'],
    ['text with quotes and newlines', 'bad "value"\nsecond line'],
    ['an empty text', ''],
  ])('rejects with exactly the error text (%s)', async (_name, error) => {
    fake().core.reply('init_music', { error });
    const failure = await invoke('init_music', { provider: 'Spotify' }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(error);
  });

  it('rejects with the refusal the shell gives for a forbidden operation', async () => {
    fake().core.deny('window|set_size');
    await expect(invoke('window|set_size', { width: 1, height: 1 })).rejects.toThrow(
      new Error('window|set_size not allowed in window `main`'),
    );
  });

  it('rejects arguments that have no JSON form without sending anything', async () => {
    await expect(invoke('save_theme_store', { n: 1n })).rejects.toThrow(/cannot send `save_theme_store`/);
    expect(fake().calls).toEqual([]);
  });

  it('matches concurrent replies to their calls by id, whatever their order', async () => {
    const gates = [deferred(), deferred(), deferred()];
    fake().core.reply('list_browser_domains', async (args) => {
      const n = Number(args.browser);
      await gates[n]!.promise;
      return `reply ${n}`;
    });
    const calls = [0, 1, 2].map((n) => invoke<string>('list_browser_domains', { browser: String(n) }));
    const order: string[] = [];
    calls.forEach((call) => call.then((v) => order.push(v)));

    for (const n of [2, 0, 1]) {
      gates[n]!.resolve();
      await calls[n];
    }
    expect(order).toEqual(['reply 2', 'reply 0', 'reply 1']);
    await expect(Promise.all(calls)).resolves.toEqual(['reply 0', 'reply 1', 'reply 2']);
  });

  it('ignores messages from another source, unknown ids and anything not a reply', async () => {
    // Answered by hand, so that nothing but the forged messages reaches the page.
    fake().uninstall();
    const id = nextRequestId();
    const call = invoke('list_available_sessions');
    const state = track(call);
    const requestId = await id;

    const frame = document.createElement('iframe');
    document.body.append(frame);
    const genuine = { quavelyIpc: 'reply', id: requestId, ok: true, value: '"genuine"' };
    const forged = { ...genuine, value: '"forged"' };
    const foreign: [string, unknown, MessageEventSource | null][] = [
      ['no source', forged, null],
      ['another frame', forged, frame.contentWindow],
      ['unknown id', { ...forged, id: requestId + 1000 }, window],
      ['a request', { quavelyIpc: 'request', id: requestId, message: '{}' }, window],
      ['another protocol', { ...forged, quavelyIpc: 'other' }, window],
      ['an id as text', { ...forged, id: String(requestId) }, window],
      ['a text', 'reply', window],
      ['null', null, window],
    ];
    for (const [, data, source] of foreign) {
      window.dispatchEvent(new MessageEvent('message', { data, source }));
    }
    await ticks();
    expect(state.settled).toBe(false);

    window.dispatchEvent(new MessageEvent('message', { data: genuine, source: window }));
    await expect(call).resolves.toBe('genuine');
    frame.remove();
  });

  it.each([
    ['a value that is not JSON', { ok: true, value: '{nope' }],
    ['a value that is not text', { ok: true, value: 5 }],
  ])('rejects a reply with %s', async (_name, reply) => {
    fake().uninstall();
    const id = nextRequestId();
    const call = invoke('get_theme_store');
    const data = { quavelyIpc: 'reply', id: await id, ...reply };
    window.dispatchEvent(new MessageEvent('message', { data, source: window }));
    await expect(call).rejects.toThrow(/^malformed reply to `get_theme_store`/);
  });
});
