import { describe, expect, it } from 'vitest';

import { FakeShell } from '../../tests/support/fakeShell';
import { withFakeShell } from '../../tests/support/withFakeShell';
import { AppWindow, createWindow, getAllWebviews, getCurrentWindow } from './window';

const fake = withFakeShell({ windows: ['main', 'settings'] });

describe('createWindow', () => {
  it('resolves with the window once the shell has made it', async () => {
    const created = await createWindow('updater', {
      url: '/updater?mode=update',
      title: 'Update',
      width: 400,
      height: 300,
      transparent: true,
    });

    expect(created.label).toBe('updater');
    expect(fake().core.callsTo('webview|create_webview_window')).toEqual([
      { url: '/updater?mode=update', title: 'Update', width: 400, height: 300, transparent: true, label: 'updater' },
    ]);
    expect((await AppWindow.getByLabel('updater'))?.label).toBe('updater');
    expect(await getAllWebviews()).toContain('updater');
  });

  it.each([
    ['the label is taken', () => {}, 'a window labelled `settings` already exists'],
    [
      'the shell refuses',
      (s: FakeShell) => s.core.deny('webview|create_webview_window'),
      'webview|create_webview_window not allowed in window `main`',
    ],
  ])('rejects with the shell text when %s', async (_name, arrange: (s: FakeShell) => void, error) => {
    arrange(fake());
    await expect(createWindow('settings', { url: '/settings/global' })).rejects.toThrow(new Error(error));
  });
});

describe('finding windows', () => {
  it.each([
    ['settings', 'settings'],
    ['missing', null],
    ['', null],
  ])('getByLabel(%j) gives %j', async (label, expected) => {
    const found = await AppWindow.getByLabel(label);
    expect(found?.label ?? null).toBe(expected);
  });

  it('getAll lists every window', async () => {
    expect((await AppWindow.getAll()).map((w) => w.label)).toEqual(['main', 'settings']);
  });

  it.each([
    ['the label the shell gave', 'settings', 'settings'],
    ['"main" where the shell gave none', undefined, 'main'],
  ])('getCurrentWindow uses %s', async (_name, label, expected) => {
    if (label === undefined) delete window.__QUAVELY_LABEL__;
    else window.__QUAVELY_LABEL__ = label;
    const current = getCurrentWindow();
    expect(current.label).toBe(expected);
    await current.setFocus();
    expect(fake().core.callsTo('window|set_focus')).toEqual([{ label: expected }]);
  });
});

describe('window operations', () => {
  it.each([
    ['setSize', (w: AppWindow) => w.setSize(320, 90), (w: AppWindow) => w.innerSize(), { width: 640, height: 180 }],
    ['setAlwaysOnTop', (w: AppWindow) => w.setAlwaysOnTop(true), (w: AppWindow) => w.isAlwaysOnTop(), true],
    ['setTitle', (w: AppWindow) => w.setTitle('Réglages'), (w: AppWindow) => w.title(), 'Réglages'],
  ])('%s acts on the window it names', async (_name, write, read, expected) => {
    fake().core.windows.get('settings')!.scaleFactor = 2;
    const settings = new AppWindow('settings');
    const main = new AppWindow('main');
    const before = await read(main);

    await write(settings);

    expect(await read(settings)).toEqual(expected);
    expect(await read(main)).toEqual(before);
  });

  it('reads state of the window it names', async () => {
    fake().core.windows.get('settings')!.scaleFactor = 1.5;
    fake().core.windows.get('settings')!.visible = false;
    const settings = new AppWindow('settings');
    expect(await settings.scaleFactor()).toBe(1.5);
    expect(await settings.isVisible()).toBe(false);
    expect(await new AppWindow('main').isVisible()).toBe(true);
  });

  it('rejects with the shell refusal for an operation the window may not use', async () => {
    fake().core.deny('window|start_dragging', 'main');
    await expect(getCurrentWindow().startDragging()).rejects.toThrow(
      new Error('window|start_dragging not allowed in window `main`'),
    );
  });

  it('onDestroyed fires for its own window only', async () => {
    const fired: string[] = [];
    const settings = new AppWindow('settings');
    const stop = await settings.onDestroyed(() => fired.push('settings'));
    await createWindow('about', { url: '/about' });

    await new AppWindow('about').close();
    expect(fired).toEqual([]);
    await settings.close();
    expect(fired).toEqual(['settings']);
    expect(await AppWindow.getByLabel('settings')).toBeNull();
    stop();
  });
});
