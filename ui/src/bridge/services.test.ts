import { describe, expect, it } from 'vitest';

import * as app from './app';
import * as autostart from './autostart';
import * as deepLink from './deepLink';
import * as dialog from './dialog';
import * as opener from './opener';
import * as os from './os';
import * as path from './path';
import * as process from './process';
import { withFakeShell } from '../../tests/support/withFakeShell';

const fake = withFakeShell({ deepLinks: ['quavely://theme/42'], autostart: true, platform: 'macos' });

// Each row: the call, the operation and arguments the shell must see, and what the page gets back.
const cases: [string, () => Promise<unknown>, string, Record<string, unknown>, unknown][] = [
  ['app.getVersion', () => app.getVersion(), 'app|version', {}, '3.5.0'],
  ['app.getName', () => app.getName(), 'app|name', {}, 'quavely'],
  ['app.getIdentifier', () => app.getIdentifier(), 'app|identifier', {}, 'fr.vantorelworks.quavely'],
  ['autostart.enable', () => autostart.enable(), 'autostart|enable', {}, null],
  ['autostart.disable', () => autostart.disable(), 'autostart|disable', {}, null],
  ['autostart.isEnabled', () => autostart.isEnabled(), 'autostart|is_enabled', {}, true],
  ['deepLink.getCurrent', () => deepLink.getCurrent(), 'deep_link|get_current', {}, ['quavely://theme/42']],
  [
    'dialog.message',
    () => dialog.message('Saved', { title: 'Theme', kind: 'warning', okLabel: 'OK' }),
    'dialog|message',
    { title: 'Theme', kind: 'warning', okLabel: 'OK', message: 'Saved' },
    null,
  ],
  ['dialog.message, text only', () => dialog.message('Saved'), 'dialog|message', { message: 'Saved' }, null],
  [
    'opener.openUrl',
    () => opener.openUrl('https://example.org/a?b=c'),
    'opener|open_url',
    { url: 'https://example.org/a?b=c' },
    null,
  ],
  ['os.platform', () => os.platform(), 'os|platform', {}, 'macos'],
  ['process.exit', () => process.exit(), 'process|exit', { code: 0 }, null],
  ['process.exit with a code', () => process.exit(3), 'process|exit', { code: 3 }, null],
  ['process.relaunch', () => process.relaunch(), 'process|restart', {}, null],
  [
    'path.appDataDir',
    () => path.appDataDir(),
    'path|resolve_directory',
    { directory: 'appData' },
    '/home/quavely/.local/share/fr.vantorelworks.quavely',
  ],
  [
    'path.join',
    () => path.join('/a', 'b', '../c.json'),
    'path|join',
    { paths: ['/a', 'b', '../c.json'] },
    '/a/c.json',
  ],
  ['path.resolve', () => path.resolve('/a', 'b'), 'path|resolve', { paths: ['/a', 'b'] }, '/a/b'],
  ['path.basename', () => path.basename('/a/b.json'), 'path|basename', { path: '/a/b.json' }, 'b.json'],
  [
    'path.basename with ext',
    () => path.basename('/a/b.json', '.json'),
    'path|basename',
    { path: '/a/b.json', ext: '.json' },
    'b',
  ],
  ['path.dirname', () => path.dirname('/a/b.json'), 'path|dirname', { path: '/a/b.json' }, '/a'],
  ['path.extname', () => path.extname('/a/b.json'), 'path|extname', { path: '/a/b.json' }, '.json'],
  ['path.isAbsolute', () => path.isAbsolute('a/b'), 'path|is_absolute', { path: 'a/b' }, false],
  ['path.normalize', () => path.normalize('/a//b/./c/..'), 'path|normalize', { path: '/a//b/./c/..' }, '/a/b'],
];

describe('shell services', () => {
  it.each(cases)('%s', async (_name, call, cmd, args, expected) => {
    await expect(call()).resolves.toEqual(expected);
    expect(fake().calls).toEqual([{ cmd, args, label: 'main' }]);
  });
});
