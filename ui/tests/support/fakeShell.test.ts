import { describe, expect, it, vi } from 'vitest';

import { FakeCore, type Reply } from './fakeShell';

// Page tests lean on the fake behaving like the shell; these hold it to that.

function call(core: FakeCore, label: string, cmd: string, args: Record<string, unknown> = {}): Promise<Reply> {
  return core.handle(label, JSON.stringify({ cmd, args }));
}

function value(reply: Reply): unknown {
  if (!reply.ok) throw new Error(`expected a value, got the error ${reply.error}`);
  return JSON.parse(reply.value);
}

function pages(core: FakeCore, labels: string[]) {
  const got: Record<string, [string, unknown, string][]> = {};
  for (const label of labels) {
    got[label] = [];
    core.connect(label, (name, payload, target) => got[label]!.push([name, payload, target]));
  }
  return got;
}

describe('FakeCore events', () => {
  it('delivers a name only to windows that listen to it, and emit_to only to its target', async () => {
    const core = new FakeCore({ windows: ['main', 'settings', 'wizard'] });
    const got = pages(core, ['main', 'settings', 'wizard']);
    await call(core, 'main', 'event|listen', { event: 'ping' });
    await call(core, 'settings', 'event|listen', { event: 'ping' });

    await call(core, 'wizard', 'event|emit', { event: 'ping', payload: 1 });
    await call(core, 'wizard', 'event|emit_to', { target: 'settings', event: 'ping', payload: 2 });
    await call(core, 'main', 'event|unlisten', { event: 'ping' });
    await call(core, 'wizard', 'event|emit', { event: 'ping', payload: 3 });

    expect(got).toEqual({
      main: [['ping', 1, '']],
      settings: [
        ['ping', 1, ''],
        ['ping', 2, 'settings'],
        ['ping', 3, ''],
      ],
      wizard: [],
    });
  });

  it('gives every window the same resource for one file and tells each listener of changes', async () => {
    const core = new FakeCore({ windows: ['main', 'settings'] });
    const got = pages(core, ['main', 'settings']);
    const rid = value(await call(core, 'main', 'store|load', { path: 'settings.json' }));
    expect(value(await call(core, 'settings', 'store|load', { path: 'settings.json' }))).toBe(rid);
    await call(core, 'settings', 'event|listen', { event: 'store://change' });

    await call(core, 'main', 'store|set', { rid, key: 'a', value: 1 });
    await call(core, 'main', 'store|set', { rid, key: 'b', value: 2 });
    await call(core, 'main', 'store|delete', { rid, key: 'missing' });
    await call(core, 'main', 'store|clear', { rid });

    const change = (key: string, v: unknown, exists: boolean) => [
      'store://change',
      { resourceId: rid, key, value: v, exists },
      '',
    ];
    expect(got.settings).toEqual([
      change('a', 1, true),
      change('b', 2, true),
      change('a', null, false),
      change('b', null, false),
    ]);
    expect(got.main).toEqual([]);
  });

  it('closing a window tells the others', async () => {
    const core = new FakeCore({ windows: ['main', 'settings'] });
    const got = pages(core, ['main']);
    await call(core, 'main', 'event|listen', { event: 'window://destroyed' });
    await call(core, 'main', 'window|close', { label: 'settings' });
    expect(got.main).toEqual([['window://destroyed', { label: 'settings' }, '']]);
    expect(value(await call(core, 'main', 'window|get_all_windows'))).toEqual(['main']);
  });
});

describe('FakeCore replies', () => {
  it('answers a one-off script first, then the lasting one, over the built-in answer', async () => {
    const core = new FakeCore();
    core.reply('app|version', { value: '9.9.9' }).replyOnce('app|version', { error: 'once' });
    expect(await call(core, 'main', 'app|version')).toEqual({ ok: false, error: 'once' });
    expect(value(await call(core, 'main', 'app|version'))).toBe('9.9.9');
    expect(value(await call(core, 'main', 'app|name'))).toBe('quavely');
  });

  it.each([
    ['a thrown error', () => { throw new Error('boom'); }, { ok: false, error: 'boom' }],
    ['a rejected promise', () => Promise.reject(new Error('later boom')), { ok: false, error: 'later boom' }],
    ['undefined', () => undefined, { ok: true, value: 'null' }],
    ['the arguments', (args: Record<string, unknown>) => args.provider, { ok: true, value: '"Apple"' }],
  ])('turns a reply function giving %s into a reply', async (_name, script, expected) => {
    const core = new FakeCore();
    core.reply('init_music', script);
    expect(await call(core, 'main', 'init_music', { provider: 'Apple' })).toEqual(expected);
  });

  it('holds a delayed reply back', async () => {
    vi.useFakeTimers();
    try {
      const core = new FakeCore();
      core.reply('stop_music', { value: true }, { delayMs: 500 });
      let reply: Reply | undefined;
      void call(core, 'main', 'stop_music').then((r) => (reply = r));
      await vi.advanceTimersByTimeAsync(499);
      expect(reply).toBeUndefined();
      await vi.advanceTimersByTimeAsync(1);
      expect(reply).toEqual({ ok: true, value: 'true' });
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['an unknown command', 'main', 'no_such_command', {}, 'Command no_such_command not found'],
    [
      'a denied operation',
      'settings',
      'window|set_size',
      { width: 1, height: 1 },
      'window|set_size not allowed in window `settings`',
    ],
    ['a missing window', 'main', 'window|title', { label: 'gone' }, 'no window `gone`'],
    ['a bad argument', 'main', 'store|get', { rid: 'one', key: 'k' }, '`rid` must be a number'],
    [
      'a refused URL',
      'main',
      'opener|open_url',
      { url: 'file:///etc/passwd' },
      'refusing to open `file:///etc/passwd`: only mailto:, tel:, http: and https: URLs',
    ],
  ])('refuses %s with a clear text', async (_name, label, cmd, args, error) => {
    const core = new FakeCore({ windows: ['main', 'settings'] });
    core.deny('window|set_size', 'settings');
    expect(await call(core, label, cmd, args)).toEqual({ ok: false, error });
  });

  it('records every call with its window', async () => {
    const core = new FakeCore({ windows: ['main', 'settings'] });
    core.deny('window|set_size');
    await call(core, 'settings', 'window|set_size', { width: 2, height: 3 });
    await call(core, 'main', 'init_music');
    expect(core.calls).toEqual([
      { cmd: 'window|set_size', args: { width: 2, height: 3 }, label: 'settings' },
      { cmd: 'init_music', args: {}, label: 'main' },
    ]);
  });
});

// The program's own texts (src/shell/ipc.cpp, src/lib/dispatcher.cpp), so a page
// test sees exactly the refusal the program would give.
describe('FakeCore refuses what the program refuses', () => {
  it.each([
    ['not JSON', 'not json', 'invalid message: not JSON'],
    ['not an object', '[1,2]', 'invalid message: not a JSON object'],
    ['no command', '{"args":{}}', 'invalid message: `cmd` must be a non-empty text'],
    ['a command that is no text', '{"cmd":7}', 'invalid message: `cmd` must be a non-empty text'],
    ['an empty command', '{"cmd":""}', 'invalid message: `cmd` must be a non-empty text'],
    ['arguments in a list', '{"cmd":"store|keys","args":[1]}', 'invalid message: `args` must be an object'],
    ['arguments as text', '{"cmd":"reset_app_data","args":"x"}', 'invalid message: `args` must be an object'],
  ])('a message with %s', async (_name, message, error) => {
    const core = new FakeCore();
    expect(await core.handle('main', message)).toEqual({ ok: false, error });
    expect(core.calls).toEqual([]);
  });

  it('takes a message without arguments as one with none', async () => {
    const core = new FakeCore();
    expect(await core.handle('main', '{"cmd":"app|name"}')).toEqual({ ok: true, value: '"quavely"' });
  });

  const THEME = { themeSlug: 'a', themeVariantId: 'b', view: 'c' };
  const invalid = (key: string, why: string) => `invalid args \`${key}\` for command \`save_theme_store\`: ${why}`;
  it.each([
    ['a missing key', { themeSlug: 'a', themeVariantId: 'b' }, invalid('view', 'command save_theme_store missing required key view')],
    ['null', { ...THEME, view: null }, invalid('view', 'invalid type: null, expected a string')],
    ['an integer', { ...THEME, themeSlug: 5 }, invalid('themeSlug', 'invalid type: integer `5`, expected a string')],
    ['a boolean', { ...THEME, themeVariantId: true }, invalid('themeVariantId', 'invalid type: boolean `true`, expected a string')],
    ['a fraction', { ...THEME, view: 1.5 }, invalid('view', 'invalid type: floating point `1.5`, expected a string')],
    ['a list', { ...THEME, themeSlug: ['a'] }, invalid('themeSlug', 'invalid type: sequence, expected a string')],
    ['an object', { ...THEME, themeSlug: {} }, invalid('themeSlug', 'invalid type: map, expected a string')],
    ['no arguments', {}, invalid('themeSlug', 'command save_theme_store missing required key themeSlug')],
  ])('a command argument given as %s, before any scripted reply runs', async (_name, args, error) => {
    const core = new FakeCore();
    const body = vi.fn(() => null);
    core.reply('save_theme_store', body);
    expect(await call(core, 'main', 'save_theme_store', args)).toEqual({ ok: false, error });
    expect(body).not.toHaveBeenCalled();
    expect(core.calls).toEqual([{ cmd: 'save_theme_store', args, label: 'main' }]);
  });

  it('reads the arguments it lists and lets other keys be', async () => {
    const core = new FakeCore();
    core.reply('save_theme_store', (args) => args);
    const args = { view: '<b>v</b>', extra: 1, themeVariantId: '7', themeSlug: 'neon' };
    expect(value(await call(core, 'main', 'save_theme_store', args))).toEqual(args);
  });

  it.each([
    ['an unknown command, even one scripted', 'reset_app_datas', 'Command reset_app_datas not found'],
    ['a long unknown name, cut at a character', `x${'é'.repeat(100)}`, `Command x${'é'.repeat(59)}… (201 bytes) not found`],
  ])('%s', async (_name, cmd, error) => {
    const core = new FakeCore();
    core.reply(cmd, { value: null });
    expect(await call(core, 'main', cmd)).toEqual({ ok: false, error });
  });

  it.each([
    ['an operation the table does not list', 'main', 'window|hide'],
    ['an operation of a service it does not list', 'main', 'clipboard|read_text'],
    ['an operation named like a listed one', 'main', 'window|set_size_'],
    ['a window it does not list', 'intruder', 'app|version'],
  ])('%s, even one scripted', async (_name, label, cmd) => {
    const core = new FakeCore({ windows: ['main', 'intruder'] });
    core.reply(cmd, { value: 'scripted' });
    expect(await call(core, label, cmd)).toEqual({ ok: false, error: `${cmd} not allowed in window \`${label}\`` });
  });

  it('lets every window of the table call what it lists', async () => {
    const core = new FakeCore({ windows: ['main', 'settings', 'wizard', 'store', 'updater'] });
    for (const label of ['main', 'settings', 'wizard', 'store', 'updater']) {
      expect(await call(core, label, 'window|set_title', { title: label })).toEqual({ ok: true, value: 'null' });
      expect(core.windows.get(label)?.title).toBe(label);
    }
  });
});
