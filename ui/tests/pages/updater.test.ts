// The forced update: the check of the window `main`, the update window's six
// states, its progress view, and the block of the widget while it is open,
// against the fake core's updater.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { deferred } from '../support/deferred';
import type { FakeInstall, FakeUpdateOffer } from '../support/fakeShell';
import { consoleLines, mounted, startApp, type App } from './support/app';
import type { PageCore } from './support/pageCore';

const NOTES = 'Covers load faster.\nThe visualizer no longer freezes.';
const OFFER: FakeUpdateOffer = { version: '3.5.1', body: NOTES, date: '2026-12-01T10:00:00Z' };
const UPDATER_ROUTE = '/updater?mode=update';
const MIB = 1_048_576;

interface Options {
  offer?: FakeUpdateOffer | null;
  installs?: FakeInstall[];
  setup?: (core: PageCore) => void;
  language?: 'en' | 'fr';
}

function prepare(core: PageCore, options: Options): void {
  core.updater.offer = options.offer === undefined ? OFFER : options.offer;
  core.updater.installs = options.installs ?? [];
  options.setup?.(core);
}

const stores = (options: Options): Record<string, Record<string, unknown>> =>
  options.language ? { 'settings.json': { language: options.language } } : {};

/** The window `main` (on a light page) whose root component checks and opens the update window. */
async function startMain(options: Options = {}): Promise<App> {
  return startApp({ route: '/nothing-here', stores: stores(options), setup: (core) => prepare(core, options) });
}

/**
 * The update window alone, opened as `openUpdaterWindow` opens it. One that closes
 * itself may be gone before a test could see it mounted: `closing` does not wait.
 */
async function startUpdater(options: Options = {}, { closing = false } = {}): Promise<App> {
  const app = await startApp({
    label: 'updater',
    route: UPDATER_ROUTE,
    stores: stores(options),
    setup: (core) => prepare(core, options),
  });
  if (!closing) await mounted(app.page());
  return app;
}

const stateOf = (page: Page) => page.locator('[data-state]').getAttribute('data-state');

async function inState(page: Page, state: string): Promise<void> {
  await page.locator(`[data-state="${state}"]`).waitFor();
}

async function updaterOpened(app: App): Promise<Page> {
  await expect.poll(() => app.core.openLabels()).toContain('updater');
  const page = app.page('updater');
  await mounted(page);
  return page;
}

const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const steps = (app: App) =>
  app
    .calls({ label: 'updater' })
    .filter((c) => /^(updater\||process\||event\|emit_to)/.test(c.cmd))
    .map((c) => (c.cmd === 'event|emit_to' ? `emit_to ${String(c.args.target)} ${String(c.args.event)}` : c.cmd));

describe('the update check in the window main', () => {
  it('with no update opens no window and leaves the widget usable', async () => {
    const app = await startMain({ offer: null });
    await expect.poll(() => app.calls({ cmd: 'updater|check' }).length).toBe(1);
    await mounted(app.page());
    await app.page().waitForTimeout(200);
    expect(app.calls({ cmd: 'webview|create_webview_window' })).toEqual([]);
    expect(await app.page().getByText('Update required').count()).toBe(0);
  });

  it('logs a failed check and does nothing else', async () => {
    const app = await startMain({
      setup: (core) => void core.reply('updater|check', { error: 'the update service answered status 500' }),
    });
    const lines = consoleLines(app.page());
    await expect
      .poll(() => lines.find((l) => l.startsWith('Failed to check for updates')))
      .toContain('the update service answered status 500');
    expect(app.calls({ cmd: 'webview|create_webview_window' })).toEqual([]);
    expect(await app.page().getByText('Update required').count()).toBe(0);
  });

  it('runs in main only: another window does not check', async () => {
    const app = await startApp({ label: 'settings', route: '/nothing-here', setup: (core) => prepare(core, {}) });
    await mounted(app.page());
    await app.page().waitForTimeout(300);
    expect(app.calls({ cmd: 'updater|check' })).toEqual([]);
  });

  it('opens the update window for a newer version, which offers it with both lines of notes and blocks main', async () => {
    const app = await startMain();
    const updater = await updaterOpened(app);
    expect(app.calls({ cmd: 'webview|create_webview_window' }).map((c) => c.args)).toEqual([
      expect.objectContaining({
        label: 'updater',
        url: UPDATER_ROUTE,
        title: 'Update',
        width: 440,
        height: 220,
        alwaysOnTop: true,
        decorations: false,
        resizable: false,
      }),
    ]);
    await inState(updater, 'available');
    expect(await updater.getByRole('heading').innerText()).toBe('Update to 3.5.1 is available!');
    const description = updater.getByTestId('updater-description');
    expect(await description.innerText()).toBe(NOTES);
    expect((await description.boundingBox())!.height).toBeGreaterThan(20);
    // Each window checked on its own.
    expect(app.calls({ cmd: 'updater|check' }).map((c) => c.label)).toEqual(['main', 'updater']);

    const main = app.page();
    await main.getByText('Update required', { exact: true }).waitFor();
    expect(await main.getByText('Please complete the update to keep using quavely.').isVisible()).toBe(true);
    // The notice takes every pointer press, wherever it lands.
    const covered = await main.evaluate(() =>
      [
        [2, 2],
        [400, 300],
        [798, 598],
      ].every(([x, y]) => document.elementFromPoint(x!, y!)?.closest('.fixed.inset-0') !== null),
    );
    expect(covered).toBe(true);
  });

  it('unblocks main when the update window is closed by other means', async () => {
    const app = await startMain();
    const updater = await updaterOpened(app);
    await inState(updater, 'available');
    await app.page().getByText('Update required', { exact: true }).waitFor();
    app.core.destroyWindow('updater');
    await app.page().getByText('Update required', { exact: true }).waitFor({ state: 'detached' });
  });

  it('is blocked again when an update window sends the block after a reload', async () => {
    const app = await startMain({ offer: null });
    await mounted(app.page());
    await expect.poll(() => app.core.listenCount('main', 'updater-block-main')).toBe(1);
    await app.emitTo('main', 'updater-block-main');
    await app.page().getByText('Update required', { exact: true }).waitFor();
  });
});

describe('the update window', () => {
  it('closes itself when there is no update', async () => {
    const app = await startUpdater({ offer: null }, { closing: true });
    await expect.poll(() => app.calls({ cmd: 'window|close', label: 'updater' }).length).toBe(1);
    expect(steps(app)).not.toContain('emit_to main updater-block-main');
  });

  it('closes itself after a failed check', async () => {
    const app = await startUpdater(
      { setup: (core) => void core.reply('updater|check', { error: 'offline' }) },
      { closing: true },
    );
    await expect.poll(() => app.calls({ cmd: 'window|close', label: 'updater' }).length).toBe(1);
  });

  it('treats a block that cannot be sent after the check as a failed check', async () => {
    const app = await startUpdater({ setup: (core) => void core.deny('event|emit_to') }, { closing: true });
    await expect.poll(() => app.calls({ cmd: 'window|close', label: 'updater' }).length).toBe(1);
  });

  it('"Later" leads to "Update required", whose "Close app" ends the program with code 0', async () => {
    const app = await startUpdater();
    const page = app.page();
    await inState(page, 'available');
    await button(page, 'Later').click();
    await inState(page, 'required');
    expect(await page.getByRole('heading').innerText()).toBe('Update required');
    expect(await page.getByText('It is necessary to update the app to continue using it.').isVisible()).toBe(true);
    expect(await button(page, 'Update now').isVisible()).toBe(true);
    await button(page, 'Close app').click();
    await expect.poll(() => app.calls({ cmd: 'process|exit' }).map((c) => c.args)).toEqual([{ code: 0 }]);
    expect(app.calls({ cmd: 'updater|download_and_install' })).toEqual([]);
  });

  it('"Update now" blocks main, shows the progress in MB and percent, then restarts', async () => {
    const halfway = deferred();
    const app = await startUpdater({
      installs: [{ contentLength: 4 * MIB, chunks: [MIB, MIB, MIB, MIB], hold: halfway.promise, holdAfter: 1 }],
    });
    const page = app.page();
    await inState(page, 'available');
    await button(page, 'Update now').click();
    await inState(page, 'downloading');
    expect(await page.getByRole('heading').innerText()).toBe('Updating quavely');
    expect(await page.getByText("Please wait, this won't take long...").isVisible()).toBe(true);
    await expect.poll(() => page.getByTestId('updater-size').innerText()).toBe('1.00 / 4.00 MB');
    expect(await page.getByTestId('updater-percent').innerText()).toBe('25%');
    expect(await page.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('25');
    halfway.resolve();
    await expect.poll(() => app.calls({ cmd: 'process|restart' }).length).toBe(1);
    expect(steps(app)).toEqual([
      'updater|check',
      'emit_to main updater-block-main',
      'emit_to main updater-block-main',
      'updater|download_and_install',
      'process|restart',
    ]);
    expect(await page.getByTestId('updater-percent').innerText()).toBe('100%');
  });

  it('shows "?" as the total and 0 % while the size is unknown', async () => {
    const held = deferred();
    const app = await startUpdater({ installs: [{ contentLength: null, chunks: [3 * MIB, MIB / 2], hold: held.promise }] });
    const page = app.page();
    await inState(page, 'available');
    await button(page, 'Update now').click();
    await expect.poll(() => page.getByTestId('updater-size').innerText()).toBe('3.50 / ? MB');
    expect(await page.getByTestId('updater-percent').innerText()).toBe('0%');
    held.resolve();
    await expect.poll(() => app.calls({ cmd: 'process|restart' }).length).toBe(1);
  });

  it('rounds the percentage', async () => {
    const held = deferred();
    const app = await startUpdater({ installs: [{ contentLength: 3000, chunks: [1000, 1000], hold: held.promise, holdAfter: 1 }] });
    const page = app.page();
    await inState(page, 'available');
    await button(page, 'Update now').click();
    await expect.poll(() => page.getByTestId('updater-percent').innerText()).toBe('33%');
    expect(await page.getByTestId('updater-size').innerText()).toBe('0.00 / 0.00 MB');
    held.resolve();
  });

  it('a signature that does not verify lands in "Update failed"; "Retry" asks the service again and installs what it offers now', async () => {
    const second = deferred();
    const app = await startUpdater({
      installs: [
        { contentLength: 2 * MIB, chunks: [MIB, MIB], error: "the package's signature does not verify", kind: 'verify' },
        { contentLength: 2 * MIB, chunks: [MIB, MIB], hold: second.promise, holdAfter: 0 },
      ],
    });
    const page = app.page();
    const lines = consoleLines(page);
    await inState(page, 'available');
    await button(page, 'Update now').click();
    await inState(page, 'failed');
    expect(await page.getByRole('heading').innerText()).toBe('Update failed');
    expect(await page.getByTestId('updater-description').innerText()).toBe(
      'The update could not be verified, so it was not installed.',
    );
    expect(lines.find((l) => l.startsWith('Failed to update app'))).toContain("the package's signature does not verify");
    expect(app.calls({ cmd: 'process|restart' })).toEqual([]);

    // Meanwhile the service has replaced the broken release.
    app.core.updater.offer = { version: '3.5.2', body: 'Signed again.' };
    await button(page, 'Retry').click();
    await inState(page, 'downloading');
    // A clean start: nothing of the failed download is counted, once the new one's size has come.
    await expect.poll(() => page.getByTestId('updater-size').innerText()).toBe('0.00 / 2.00 MB');
    second.resolve();
    await expect.poll(() => app.calls({ cmd: 'process|restart' }).length).toBe(1);
    expect(steps(app)).toEqual([
      'updater|check',
      'emit_to main updater-block-main',
      'emit_to main updater-block-main',
      'updater|download_and_install',
      'emit_to main updater-block-main',
      'updater|check',
      'updater|download_and_install',
      'process|restart',
    ]);
    expect(app.core.updater.installed.map((offer) => offer.version)).toEqual(['3.5.1', '3.5.2']);
    const installs = app.calls({ cmd: 'updater|download_and_install' });
    expect(installs[1]!.args.rid).not.toBe(installs[0]!.args.rid);
  });

  it('"Retry" when the service offers nothing any more closes the window and installs nothing', async () => {
    const app = await startUpdater({ installs: [{ error: 'the request failed: Operation too slow', kind: 'download' }] });
    const page = app.page();
    await inState(page, 'available');
    await button(page, 'Update now').click();
    await inState(page, 'failed');
    app.core.updater.offer = null;
    await button(page, 'Retry').click();
    await expect.poll(() => app.calls({ cmd: 'window|close', label: 'updater' }).length).toBe(1);
    expect(app.calls({ cmd: 'updater|download_and_install' })).toHaveLength(1);
    expect(app.calls({ cmd: 'process|restart' })).toEqual([]);
  });

  it('"Retry" whose check fails says the download failed and logs why', async () => {
    const app = await startUpdater({ installs: [{ error: 'the package is damaged: truncated', kind: 'damaged' }] });
    const page = app.page();
    const lines = consoleLines(page);
    await inState(page, 'available');
    await button(page, 'Update now').click();
    await inState(page, 'failed');
    app.core.reply('updater|check', { error: 'the request failed: Could not resolve host' });
    await button(page, 'Retry').click();
    await expect
      .poll(() => page.getByTestId('updater-description').innerText())
      .toBe('The download failed or stalled. Check your connection and try again.');
    expect(await stateOf(page)).toBe('failed');
    expect(lines.filter((l) => l.startsWith('Failed to update app')).at(-1)).toContain('Could not resolve host');
    expect(app.calls({ cmd: 'updater|download_and_install' })).toHaveLength(1);
  });

  it('a download failing half-way says so in a sentence, the shell\'s text in the log', async () => {
    const app = await startUpdater({
      installs: [{ chunks: [MIB, MIB, MIB], error: 'the request failed: transfer closed', failAfter: 1, kind: 'download' }],
    });
    const page = app.page();
    const lines = consoleLines(page);
    await inState(page, 'available');
    await button(page, 'Update now').click();
    await inState(page, 'failed');
    expect(await page.getByTestId('updater-description').innerText()).toBe(
      'The download failed or stalled. Check your connection and try again.',
    );
    expect(lines.find((l) => l.startsWith('Failed to update app'))).toContain('the request failed: transfer closed');
    await button(page, 'Close app').click();
    await expect.poll(() => app.calls({ cmd: 'process|exit' }).map((c) => c.args)).toEqual([{ code: 0 }]);
  });

  it('a block that cannot be sent at the start of an install goes to "Update failed", not downloading for ever', async () => {
    let sent = 0;
    const app = await startUpdater({
      setup: (core) =>
        void core.reply('event|emit_to', (args, { core: c }) => {
          if (++sent > 1) throw new Error('window `main` is gone');
          c.emitTo(String(args.target), String(args.event), args.payload);
          return null;
        }),
    });
    const page = app.page();
    await inState(page, 'available');
    await button(page, 'Update now').click();
    await inState(page, 'failed');
    expect(await page.getByTestId('updater-description').innerText()).toBe('The update could not be installed.');
    expect(app.calls({ cmd: 'updater|download_and_install' })).toEqual([]);
  });

  it('a restart that fails lands in "Update failed"', async () => {
    const app = await startUpdater({ setup: (core) => void core.reply('process|restart', { error: 'restart refused' }) });
    const page = app.page();
    const lines = consoleLines(page);
    await inState(page, 'available');
    await button(page, 'Update now').click();
    await inState(page, 'failed');
    expect(await page.getByTestId('updater-description').innerText()).toBe('The update could not be installed.');
    expect(lines.find((l) => l.startsWith('Failed to update app'))).toContain('restart refused');
  });

  it('a second press while downloading starts no second install', async () => {
    const held = deferred();
    const app = await startUpdater({ installs: [{ hold: held.promise, holdAfter: 0 }] });
    const page = app.page();
    await inState(page, 'available');
    await button(page, 'Update now').dblclick();
    await inState(page, 'downloading');
    await page.waitForTimeout(200);
    expect(app.calls({ cmd: 'updater|download_and_install' })).toHaveLength(1);
    held.resolve();
  });

  it('speaks French', async () => {
    const app = await startUpdater({ language: 'fr', installs: [{ error: 'échec', failAfter: 0 }] });
    const page = app.page();
    await inState(page, 'available');
    expect(await page.getByRole('heading').innerText()).toBe('La mise à jour 3.5.1 est disponible !');
    await button(page, 'Plus tard').click();
    await inState(page, 'required');
    expect(await page.getByRole('heading').innerText()).toBe('Mise à jour requise');
    expect(await button(page, "Fermer l'application").isVisible()).toBe(true);
    await button(page, 'Mettre à jour maintenant').click();
    await inState(page, 'failed');
    expect(await page.getByRole('heading').innerText()).toBe('Mise à jour échouée');
    expect(await page.getByTestId('updater-description').innerText()).toBe("La mise à jour n'a pas pu être installée.");
    expect(await button(page, 'Réessayer').isVisible()).toBe(true);
    expect(await stateOf(page)).toBe('failed');
  });

  // What the shell names beside its own text, and what each language says of it.
  const FAILURES = [
    {
      kind: 'download',
      error: 'the request failed: Operation too slow. Less than 1024 bytes/sec transferred the last 30 seconds',
      en: 'The download failed or stalled. Check your connection and try again.',
      fr: "Le téléchargement a échoué ou s'est interrompu. Vérifiez votre connexion et réessayez.",
    },
    {
      kind: 'verify',
      error: 'the package holds `quavely 3.4.0 linux-x86_64`, not the offered quavely 3.5.1 for linux-x86_64',
      en: 'The update could not be verified, so it was not installed.',
      fr: "La mise à jour n'a pas pu être vérifiée, elle n'a donc pas été installée.",
    },
    {
      kind: 'damaged',
      error: 'the package holds a path leaving its folder `quavely/../../x`',
      en: 'The update package is damaged, so it was not installed.',
      fr: "Le paquet de mise à jour est endommagé, il n'a donc pas été installé.",
    },
    {
      kind: 'space',
      error: 'the package cannot be written to the disk',
      en: 'There is not enough disk space to install the update.',
      fr: "Il n'y a pas assez d'espace disque pour installer la mise à jour.",
    },
    {
      kind: 'install',
      error: 'the new version cannot be put in place: Device or resource busy',
      en: 'The update could not be installed.',
      fr: "La mise à jour n'a pas pu être installée.",
    },
    // A kind this page does not know yet is something that could not be installed.
    {
      kind: 'cosmic-ray',
      error: 'something new',
      en: 'The update could not be installed.',
      fr: "La mise à jour n'a pas pu être installée.",
    },
  ] as const;

  for (const language of ['en', 'fr'] as const) {
    it(`says each kind of failure in a sentence of its own (${language}), the shell's text in the log`, async () => {
      const app = await startUpdater({
        language,
        installs: FAILURES.map(({ kind, error }) => ({ kind, error, chunks: [MIB], failAfter: 1 })),
      });
      const page = app.page();
      const lines = consoleLines(page);
      await inState(page, 'available');
      const retry = language === 'en' ? 'Retry' : 'Réessayer';
      await button(page, language === 'en' ? 'Update now' : 'Mettre à jour maintenant').click();
      for (const [i, failure] of FAILURES.entries()) {
        if (i > 0) await button(page, retry).click();
        await expect.poll(() => app.core.updater.installed.length).toBe(i + 1);
        await inState(page, 'failed');
        expect(await page.getByTestId('updater-description').innerText()).toBe(failure[language]);
        expect(await page.locator('#app').innerText()).not.toContain(failure.error);
        await expect.poll(() => lines.filter((l) => l.startsWith('Failed to update app')).length).toBe(i + 1);
        expect(lines.filter((l) => l.startsWith('Failed to update app'))[i]).toContain(failure.error);
        if (failure.kind === 'verify') {
          // The window as it opens (440 × 220): nothing may be cut off.
          await page.setViewportSize({ width: 440, height: 220 });
          const box = await page.getByTestId('updater-description').boundingBox();
          const actions = await page.getByRole('button', { name: retry, exact: true }).boundingBox();
          expect(box!.y + box!.height).toBeLessThanOrEqual(actions!.y);
          expect(actions!.x + actions!.width).toBeLessThanOrEqual(440);
          expect(actions!.y + actions!.height).toBeLessThanOrEqual(220);
          const artifacts = process.env.QUAVELY_ARTIFACTS;
          if (artifacts) {
            mkdirSync(artifacts, { recursive: true });
            await page.screenshot({ path: join(artifacts, `updater-failed-${language}.png`) });
          }
        }
      }
      expect(app.calls({ cmd: 'updater|check', label: 'updater' })).toHaveLength(FAILURES.length);
    });
  }
});
