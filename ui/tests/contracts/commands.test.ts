// The pages' typed surface of the program commands, generated from
// config/commands.json: what it sends, and what it refuses to compile.

import { describe, expect, it } from 'vitest';

import { command } from '../../src/bridge/commands';
import { withFakeShell } from '../support/withFakeShell';

const fake = withFakeShell();

describe('command', () => {
  it('sends the name and its texts, and resolves with the reply', async () => {
    fake().core.reply('init_music', { value: 'Task started.' }).reply('stop_music', { value: 'No task was running.' });
    await expect(command('init_music', { provider: 'Apple' })).resolves.toBe('Task started.');
    await expect(command('stop_music')).resolves.toBe('No task was running.');
    expect(fake().calls).toEqual([
      { cmd: 'init_music', args: { provider: 'Apple' }, label: 'main' },
      { cmd: 'stop_music', args: {}, label: 'main' },
    ]);
  });

  it("rejects with the core's text", async () => {
    fake().core.reply('list_browser_domains', { error: 'Safari is not running' });
    await expect(command('list_browser_domains', { browser: 'Safari' })).rejects.toThrow(
      new Error('Safari is not running'),
    );
  });
});

// Never run; vue-tsc (`npm run check`) fails if any of these compiles.
function misuses(): unknown[] {
  return [
    // @ts-expect-error a misspelt command
    command('init_musc', { provider: 'Spotify' }),
    // @ts-expect-error a misspelt argument
    command('init_music', { provder: 'Spotify' }),
    // @ts-expect-error a missing argument
    command('init_music'),
    // @ts-expect-error arguments are texts
    command('save_theme_store', { themeSlug: 'a', themeVariantId: 'b', view: null }),
    // @ts-expect-error a command without arguments takes none
    command('stop_music', { provider: 'Spotify' }),
    // @ts-expect-error the reply is the command's own
    command('get_theme_store') satisfies Promise<string>,
  ];
}
void misuses;
