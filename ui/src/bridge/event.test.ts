import { describe, expect, it, vi } from 'vitest';

import { type Event, emit, emitTo, listen, once } from './event';
import { deferred, track } from '../../tests/support/deferred';
import type { FakeShell } from '../../tests/support/fakeShell';
import { barrier, withFakeShell } from '../../tests/support/withFakeShell';

const fake = withFakeShell();

function recorder<T = unknown>() {
  const got: Event<T>[] = [];
  return { got, handler: (e: Event<T>) => void got.push(e) };
}

describe('listen', () => {
  it('fans one delivery out to every local listener of that name only', async () => {
    const a = recorder();
    const b = recorder();
    const other = recorder();
    const stops = [
      await listen('tick', a.handler),
      await listen('tick', b.handler),
      await listen('tock', other.handler),
    ];

    fake().core.emit('tick', { n: 1 });

    const expected = [{ event: 'tick', payload: { n: 1 }, target: '' }];
    expect(a.got).toEqual(expected);
    expect(b.got).toEqual(expected);
    expect(other.got).toEqual([]);
    expect(fake().core.callsTo('event|listen')).toEqual([{ event: 'tick' }, { event: 'tock' }]);
    stops.forEach((stop) => stop());
  });

  it('asks the shell to stop only when the last listener of a name goes', async () => {
    const a = recorder();
    const b = recorder();
    const stopA = await listen('tick', a.handler);
    const stopB = await listen('tick', b.handler);

    stopA();
    stopA();
    await barrier();
    expect(fake().core.callsTo('event|unlisten')).toEqual([]);
    fake().core.emit('tick', 1);
    expect(a.got).toEqual([]);
    expect(b.got.map((e) => e.payload)).toEqual([1]);

    stopB();
    await barrier();
    expect(fake().core.callsTo('event|unlisten')).toEqual([{ event: 'tick' }]);
    expect(fake().core.listenCount('main', 'tick')).toBe(0);
  });

  it('registers a name once for listeners that arrive while the registration is in flight', async () => {
    const gate = deferred();
    fake().core.reply('event|listen', async (args, { label, core }) => {
      await gate.promise;
      core.pageListen(label, args.event as string);
      return null;
    });
    const a = recorder();
    const b = recorder();
    const first = listen('tick', a.handler);
    const second = listen('tick', b.handler);
    const secondState = track(second);
    await barrier();
    expect(secondState.settled).toBe(false);

    gate.resolve();
    const stops = await Promise.all([first, second]);
    expect(fake().core.callsTo('event|listen')).toHaveLength(1);
    fake().core.emit('tick', 2);
    expect([a.got.length, b.got.length]).toEqual([1, 1]);
    stops.forEach((stop) => stop());
  });

  it('re-registers after an unregistration in flight before resolving a new listener', async () => {
    const stopA = await listen('tick', () => {});
    const gate = deferred();
    fake().core.replyOnce('event|unlisten', async (args, { label, core }) => {
      await gate.promise;
      core.pageUnlisten(label, args.event as string);
      return null;
    });
    stopA();
    const b = recorder();
    const second = listen('tick', b.handler);
    const state = track(second);
    await barrier();
    expect(state.settled).toBe(false);

    gate.resolve();
    const stopB = await second;
    expect(fake().calls.map((c) => c.cmd).filter((cmd) => cmd.startsWith('event|'))).toEqual([
      'event|listen',
      'event|unlisten',
      'event|listen',
    ]);
    expect(fake().core.listenCount('main', 'tick')).toBe(1);
    fake().core.emit('tick', 3);
    expect(b.got.map((e) => e.payload)).toEqual([3]);
    stopB();
  });

  it('rejects with the refusal when the shell will not register, and tries again next time', async () => {
    fake().core.replyOnce('event|listen', { error: 'event|listen not allowed in window `main`' });
    const a = recorder();
    await expect(listen('tick', a.handler)).rejects.toThrow(new Error('event|listen not allowed in window `main`'));
    fake().core.emit('tick', 'lost');

    const stop = await listen('tick', a.handler);
    fake().core.emit('tick', 'kept');
    expect(a.got.map((e) => e.payload)).toEqual(['kept']);
    expect(fake().core.callsTo('event|listen')).toHaveLength(2);
    stop();
  });

  it.each([
    ['a broadcast', (s: FakeShell) => s.core.emit('ping', 0), ['any']],
    ['an event sent to this window', (s: FakeShell) => s.core.emitTo('main', 'ping', 0), ['any', 'main']],
    ['an event sent to another window', (s: FakeShell) => s.core.emitTo('settings', 'ping', 0), []],
  ])('with a target, gets only events sent to that label: %s', async (_name, send, expected) => {
    const fired: string[] = [];
    const stops = [
      await listen('ping', () => fired.push('any')),
      await listen('ping', () => fired.push('main'), { target: 'main' }),
      await listen('ping', () => fired.push('settings'), { target: 'settings' }),
    ];
    send(fake());
    expect(fired).toEqual(expected);
    stops.forEach((stop) => stop());
  });

  it('keeps delivering to the other listeners when one throws', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const b = recorder();
    const stops = [
      await listen('tick', () => {
        throw new Error('broken listener');
      }),
      await listen('tick', b.handler),
    ];
    fake().core.emit('tick', 1);
    expect(b.got).toHaveLength(1);
    expect(error).toHaveBeenCalledTimes(1);
    error.mockRestore();
    stops.forEach((stop) => stop());
  });

  it('delivers an event to the listeners present when it came, whatever they change meanwhile', async () => {
    const late = recorder();
    const gone = recorder();
    const stops: (() => void)[] = [];
    let first = true;
    stops.push(
      await listen('tick', () => {
        if (!first) return;
        first = false;
        stopGone();
        void listen('tick', late.handler).then((stop) => stops.push(stop));
      }),
    );
    const stopGone = await listen('tick', gone.handler);
    fake().core.emit('tick', 1);
    expect([late.got, gone.got]).toEqual([[], []]);
    await vi.waitFor(() => expect(stops).toHaveLength(2));
    fake().core.emit('tick', 2);
    expect(late.got.map((e) => e.payload)).toEqual([2]);
    stops.forEach((stop) => stop());
  });

  it('installs a read-only, hidden entry point for the shell', async () => {
    const stop = await listen('tick', () => {});
    expect(typeof window.__QUAVELY__?.event).toBe('function');
    expect(Object.keys(window)).not.toContain('__QUAVELY__');
    expect(() => {
      (window as { __QUAVELY__?: unknown }).__QUAVELY__ = { event() {} };
    }).toThrow(TypeError);
    stop();
  });
});

describe('once', () => {
  it('delivers the next event only, then unregisters the name', async () => {
    const a = recorder();
    await once('tick', a.handler);
    fake().core.emit('tick', 1);
    fake().core.emit('tick', 2);
    await barrier();
    expect(a.got.map((e) => e.payload)).toEqual([1]);
    expect(fake().core.callsTo('event|unlisten')).toEqual([{ event: 'tick' }]);
  });
});

describe('emit', () => {
  it('reaches the listeners of every window, this one included', async () => {
    const here = recorder();
    const stop = await listen('hello', here.handler);
    const there: unknown[] = [];
    fake().core.connect('settings', (name, payload, target) => there.push({ name, payload, target }));
    fake().core.pageListen('settings', 'hello');

    await emit('hello', { a: 1 });
    await emit('hello');

    expect(here.got).toEqual([
      { event: 'hello', payload: { a: 1 }, target: '' },
      { event: 'hello', payload: null, target: '' },
    ]);
    expect(there).toEqual([
      { name: 'hello', payload: { a: 1 }, target: '' },
      { name: 'hello', payload: null, target: '' },
    ]);
    stop();
  });

  it('emitTo reaches the target window only', async () => {
    const here = recorder();
    const stop = await listen('hello', here.handler);
    const there: unknown[] = [];
    fake().core.connect('settings', (name, payload, target) => there.push({ name, payload, target }));
    fake().core.pageListen('settings', 'hello');

    await emitTo('settings', 'hello', 5);

    expect(fake().core.callsTo('event|emit_to')).toEqual([{ target: 'settings', event: 'hello', payload: 5 }]);
    expect(there).toEqual([{ name: 'hello', payload: 5, target: 'settings' }]);
    expect(here.got).toEqual([]);
    stop();
  });
});
