// The data reset card with its confirmation dialog, and the FAQ.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import en from '../../src/locales/en.json';
import fr from '../../src/locales/fr.json';

import { deferred } from '../support/deferred';
import type { PageCore } from './support/pageCore';
import { inSettings, settled, showContent, type Shown } from './settingsScene';

const RESET_STEPS = /^(reset_app_data|process\|restart)$/;
const ENGLISH = en as Record<string, string>;
const FRENCH = fr as Record<string, string>;

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Reset application data?' });
const isResetting = (page: Page) => inSettings(page, (s) => s.isResetting.value);
const steps = (shown: Shown) => shown.callsSince().filter((c) => RESET_STEPS.test(c.cmd)).map((c) => c.cmd);

async function openDialog(shown: Shown): Promise<void> {
  await shown.page.getByRole('button', { name: 'Reset…' }).click();
  await dialog(shown.page).waitFor();
}

/** Shows the card with `reset_app_data` held until the returned function lets it through. */
async function resetHeld(): Promise<{ shown: Shown; release: () => void }> {
  const held = deferred();
  const shown = await showContent('SettingsDataReset', {
    setup: (core: PageCore) =>
      void core.reply('reset_app_data', async () => {
        await held.promise;
        return null;
      }),
  });
  await openDialog(shown);
  await dialog(shown.page).getByRole('button', { name: 'Reset everything' }).click();
  await expect.poll(() => steps(shown)).toEqual(['reset_app_data']);
  return { shown, release: () => held.resolve() };
}

describe('SettingsDataReset', () => {
  it('opens the dialog from the card, and Cancel closes it without resetting anything', async () => {
    const shown = await showContent('SettingsDataReset');
    const { page } = shown;
    expect(await page.getByText('Factory reset', { exact: true }).isVisible()).toBe(true);
    await openDialog(shown);
    expect(await dialog(page).innerText()).toContain(
      'This permanently erases your sign-in, music provider, player theme and preferences.',
    );
    await dialog(page).getByRole('button', { name: 'Cancel' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    expect(steps(shown)).toEqual([]);
    expect(await isResetting(page)).toBe(false);
  });

  it.each([
    ['Escape', (page: Page) => page.keyboard.press('Escape')],
    ['a click outside', (page: Page) => page.mouse.click(4, 4)],
  ])('closes on %s while idle, and not while resetting', async (_name, dismiss) => {
    const idle = await showContent('SettingsDataReset');
    await openDialog(idle);
    await dismiss(idle.page);
    await dialog(idle.page).waitFor({ state: 'detached' });
    await idle.app.close();

    const { shown, release } = await resetHeld();
    const { page } = shown;
    await dismiss(page);
    await settled(page);
    // A closing dialog is marked closed at once, before its way out is animated.
    expect(await dialog(page).getAttribute('data-state')).toBe('open');
    release();
  });

  it('while resetting disables Cancel and shows the spinner; on success restarts and stays resetting', async () => {
    const { shown, release } = await resetHeld();
    const { page } = shown;
    const busy = dialog(page).getByRole('button', { name: 'Resetting...' });
    await busy.waitFor();
    expect(await busy.locator('.animate-spin').count()).toBe(1);
    expect(await dialog(page).getByRole('button', { name: 'Cancel' }).isDisabled()).toBe(true);
    expect(await isResetting(page)).toBe(true);
    expect(steps(shown)).toEqual(['reset_app_data']);

    release();
    await expect.poll(() => steps(shown)).toEqual(['reset_app_data', 'process|restart']);
    // The restart ends the page; until then nothing suggests it is over.
    expect(await isResetting(page)).toBe(true);
    expect(await busy.isVisible()).toBe(true);
    expect(await page.getByText('Reset failed', { exact: true }).count()).toBe(0);
  });

  const FAILED = ['Reset failed', 'Could not reset application data. Please try again.'];
  const NOT_RESTARTED = ['Data reset', 'Your data has been reset, but quavely could not restart. Quit quavely and start it again.'];

  it.each([
    ['reset_app_data', ['reset_app_data'], FAILED, NOT_RESTARTED],
    // The data is gone: saying the reset failed would send the user to reset again.
    ['process|restart', ['reset_app_data', 'process|restart'], NOT_RESTARTED, FAILED],
  ])('when %s fails: says what happened, flag cleared, dialog closed, and nothing after it', async (failing, expected, said, notSaid) => {
    const shown = await showContent('SettingsDataReset', {
      setup: (core: PageCore) => {
        core.reply('reset_app_data', { value: null });
        core.reply(failing, { error: `${failing} went wrong` });
      },
    });
    const { page } = shown;
    await openDialog(shown);
    await dialog(page).getByRole('button', { name: 'Reset everything' }).click();

    await page.getByText(said[0]!, { exact: true }).waitFor();
    expect(await page.getByText(said[1]!, { exact: true }).isVisible()).toBe(true);
    for (const text of notSaid) expect(await page.getByText(text, { exact: true }).count()).toBe(0);
    await dialog(page).waitFor({ state: 'detached' });
    expect(await isResetting(page)).toBe(false);
    expect(steps(shown)).toEqual(expected);
    const logged = shown.console.filter((line) => line.startsWith('factory reset failed'));
    expect(logged).toHaveLength(1);
    expect(logged[0]).toContain(`${failing} went wrong`);

    // Back to idle: the card opens a fresh dialog.
    await openDialog(shown);
    expect(await dialog(page).getByRole('button', { name: 'Cancel' }).isDisabled()).toBe(false);
  });

  it.each(['en', 'fr'])('in %s says the data was reset when only the restart failed, whole and translated', async (language) => {
    const table = language === 'fr' ? FRENCH : ENGLISH;
    const shown = await showContent('SettingsDataReset', {
      settings: { language },
      setup: (core: PageCore) => {
        core.reply('reset_app_data', { value: null });
        core.reply('process|restart', { error: 'the program could not be started' });
      },
    });
    const { page } = shown;
    await page.setViewportSize({ width: 800, height: 660 });
    await page.getByRole('button', { name: table['Reset…'] }).click();
    await page.getByRole('dialog').getByRole('button', { name: table['Reset everything'] }).click();

    await page.getByText(table['Data reset']!, { exact: true }).waitFor();
    const description = page.getByText(
      table['Your data has been reset, but quavely could not restart. Quit quavely and start it again.']!,
      { exact: true },
    );
    await description.waitFor();
    // Its whole text shows, inside the window, once the toast has slid in.
    const fits = () =>
      description.evaluate((el) => {
        const box = el.getBoundingClientRect();
        return el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight && box.right <= innerWidth && box.bottom <= innerHeight;
      });
    await expect.poll(fits, { timeout: 5000 }).toBe(true);
    const artifacts = process.env.QUAVELY_ARTIFACTS;
    if (artifacts) {
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `settings-data-reset-not-restarted-${language}.png`) });
    }
  });
});

describe('SettingsFaq', () => {
  const QUESTIONS = [
    'How do I configure the widget?',
    'Why do I need to track my listens?',
    'How do I enable track listening?',
    'What is the advantage of linking a Twitch account?',
    'Twitch bot does not work, what should I do?',
    'Why does the visualizer not follow the music on macOS?',
  ];

  /** The questions whose answer is open. */
  async function openEntries(page: Page): Promise<string[]> {
    const open: string[] = [];
    for (const question of QUESTIONS) {
      if ((await page.getByRole('button', { name: question }).getAttribute('aria-expanded')) === 'true') open.push(question);
    }
    return open;
  }

  it('lists the six questions closed, opens one at a time, and closes the open one', async () => {
    const { page } = await showContent('SettingsFaq');
    await page.getByRole('button', { name: QUESTIONS[0] }).waitFor();
    expect(await page.getByRole('button').allInnerTexts()).toEqual(QUESTIONS);
    expect(await openEntries(page)).toEqual([]);

    await page.getByRole('button', { name: QUESTIONS[0] }).click();
    await expect.poll(() => openEntries(page)).toEqual([QUESTIONS[0]]);
    expect(await page.getByText('Configuring quavely widget is easy.').isVisible()).toBe(true);

    await page.getByRole('button', { name: QUESTIONS[5] }).click();
    await expect.poll(() => openEntries(page)).toEqual([QUESTIONS[5]]);
    expect(await page.getByText('macOS only applies the change after a restart', { exact: false }).isVisible()).toBe(true);

    await page.getByRole('button', { name: QUESTIONS[5] }).click();
    await expect.poll(() => openEntries(page)).toEqual([]);
  });
});
