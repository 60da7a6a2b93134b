// The wizard window for its page tests: opened at a step as the program opens
// it, 800 × 660, with the core's theme choice and the session listing answered.

import type { Page } from 'playwright-core';
import { expect } from 'vitest';

import type { ThemeData } from '../../src/bridge';
import { mounted, startApp, type App, type AppOptions } from './support/app';
import { textsIn } from './support/texts';

export const NO_THEME: ThemeData = { themeSlug: null, themeVariantId: null, view: null };

export interface WizardOptions extends Pick<AppOptions, 'platform' | 'clock' | 'accountSetup'> {
  route?: string;
  language?: string;
  /** What `get_theme_store` answers at first; `save_theme_store` keeps what it is given. */
  stored?: ThemeData;
  setup?: AppOptions['setup'];
}

export interface Wizard {
  app: App;
  page: Page;
  /** The core's theme choice as the saves left it. */
  core: { theme: ThemeData };
}

export async function openWizard(o: WizardOptions = {}): Promise<Wizard> {
  const core = { theme: o.stored ?? NO_THEME };
  const app = await startApp({
    label: 'wizard',
    route: o.route ?? '/wizard/step-1',
    platform: o.platform,
    clock: o.clock,
    stores: { 'settings.json': { 'start-at-login': false, ...(o.language ? { language: o.language } : {}) } },
    accountSetup: (service) => {
      service.route('GET', '/api/app/me', { status: 401, body: {} });
      o.accountSetup?.(service);
    },
    setup: async (c) => {
      c.reply('list_available_sessions', { value: [] })
        .reply('request_accessibility_permission', { value: true })
        .reply('get_theme_store', () => core.theme)
        .reply('save_theme_store', (args) => {
          core.theme = { themeSlug: args.themeSlug, themeVariantId: args.themeVariantId, view: args.view } as ThemeData;
          return null;
        });
      await o.setup?.(c);
    },
  });
  const page = app.page();
  await page.setViewportSize({ width: 800, height: 660 });
  await mounted(page);
  return { app, page, core };
}

/** The step the page's navigation bar shows, once it is there. */
export async function navStep(page: Page): Promise<number> {
  const nav = page.locator('[data-wizard-nav]');
  await nav.waitFor();
  return Number(await nav.getAttribute('data-step'));
}

export async function shownStep(page: Page, step: number): Promise<void> {
  await expect.poll(() => page.locator('[data-wizard-nav]').getAttribute('data-step')).toBe(String(step));
}

export interface Edges {
  left: number;
  right: number;
}

/** The pill's edges from the track's ends, as the page places it. */
export function pill(page: Page): Promise<Edges> {
  return page.locator('[data-pill]').evaluate((el) => ({
    left: Number.parseFloat((el as HTMLElement).style.left),
    right: Number.parseFloat((el as HTMLElement).style.right),
  }));
}

/** The page's heading, title and text, and its content's texts. */
export function pageTexts(page: Page): Promise<string[]> {
  return textsIn(page.locator('[data-wizard-page]'));
}

/** Lets the entrance start (100 ms on the pages' clock) and waits out its second of real transitions. */
export async function entered(page: Page, app: App): Promise<void> {
  if (app.clock) await app.clock.runFor(200);
  await expect
    .poll(() => page.locator('.wizard-enter').evaluateAll((els) => els.every((el) => getComputedStyle(el).opacity === '1')), {
      timeout: 10_000,
    })
    .toBe(true);
}
