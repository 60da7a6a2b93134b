import { describe, expect, it } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import { setLaunchAtLogin, syncLaunchAtLogin } from './launchAtLogin';
import { SETTINGS_FILE } from './settings';
import { seedStores } from '../../tests/support/stores';

const fake = withFakeShell();

// What the page asked of the launch-at-login service and of settings.json.
function effects(): string[] {
  return fake()
    .core.calls.filter((c) => c.cmd.startsWith('autostart|') || c.cmd === 'store|set' || c.cmd === 'store|save')
    .map((c) => (c.cmd === 'store|set' ? `${c.cmd} ${String(c.args.key)}=${JSON.stringify(c.args.value)}` : c.cmd));
}

describe('syncLaunchAtLogin', () => {
  it.each([
    ['macos', 'no stored choice', {}, ['autostart|enable', 'store|set start-at-login=true', 'store|save'], true],
    ['macos', 'a stored null', { 'start-at-login': null }, ['autostart|enable', 'store|set start-at-login=true', 'store|save'], true],
    ['macos', 'a stored true', { 'start-at-login': true }, ['autostart|enable'], true],
    ['macos', 'a stored false', { 'start-at-login': false }, ['autostart|disable'], false],
    ['macos', 'a stored 0', { 'start-at-login': 0 }, ['autostart|disable'], false],
    ['macos', 'a stored "yes"', { 'start-at-login': 'yes' }, ['autostart|enable'], true],
    ['linux', 'no stored choice', {}, [], false],
    ['linux', 'a stored true', { 'start-at-login': true }, [], false],
  ])('on %s with %s', async (platform, _name, stored, expected, enabledAfter) => {
    const core = fake().core;
    core.platform = platform;
    seedStores(core, { settings: stored });
    await syncLaunchAtLogin();
    expect(effects()).toEqual(expected);
    expect(core.autostart).toBe(enabledAfter);
  });

  it('ends at the first failure, storing nothing', async () => {
    const core = fake().core;
    core.platform = 'macos';
    seedStores(core);
    core.reply('autostart|enable', { error: 'cannot write the login item' });
    await expect(syncLaunchAtLogin()).rejects.toThrow('cannot write the login item');
    expect(core.store(SETTINGS_FILE).data.has('start-at-login')).toBe(false);
  });
});

describe('setLaunchAtLogin', () => {
  it.each([
    [true, 'autostart|enable'],
    [false, 'autostart|disable'],
  ])('%j calls %s', async (enabled, cmd) => {
    await setLaunchAtLogin(enabled);
    expect(effects()).toEqual([cmd]);
  });
});
