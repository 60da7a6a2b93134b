// The store window for its page tests: the account service's theme lists as
// a test gives them, and readers of what the previews and the carousel show.

import type { Page } from 'playwright-core';
import { expect } from 'vitest';

import type { ThemeData } from '../../src/bridge';
import type { Theme, ThemeVariant } from '../../src/player/themeChoice';
import type { AccountAnswer, AccountRoute, AccountService } from './support/accountService';
import { consoleLines, mounted, startApp, type App, type AppOptions } from './support/app';

/** A view 400 px wide whose colour comes from the variant's `--container-background`. */
export function boxView(label: string, width = 400): string {
  return (
    '<style>:root { --container-background: rgb(1, 2, 3); }' +
    `#container { width: ${width}px; height: 120px; display: flex; background: var(--container-background, rgb(9, 9, 9)); }` +
    '#cover { width: 100px; height: 100px; }</style>' +
    `<div id="container" data-label="${label}"><img id="cover" src=""><div id="footer"><h1 id="song">-</h1><h2 id="artist">-</h2></div></div>`
  );
}

export function variant(slug: string, css: string | null = null, extra: Partial<ThemeVariant> = {}): ThemeVariant {
  return { id: `${slug}-id`, slug, name: `${slug[0].toUpperCase()}${slug.slice(1)}`, view: boxView(slug), css_variables: css, ...extra };
}

export function theme(slug: string, variants: ThemeVariant[], extra: Partial<Theme> = {}): Theme {
  return { id: slug, slug, name: `${slug[0].toUpperCase()}${slug.slice(1)}`, is_new: false, variants, ...extra };
}

export interface StoreOptions extends Pick<AppOptions, 'clock' | 'setup' | 'initScript'> {
  route?: string;
  language?: string;
  /** GET /theme/featured and GET /theme; an empty list unless given. */
  featured?: AccountRoute;
  all?: AccountRoute;
  /** GET /theme/{slug}, by slug. */
  details?: Record<string, AccountRoute>;
  /** Fails `save_theme_store` with this text. */
  saveFails?: string;
  /** Routes more of the service once it runs, over the ones above. */
  accountSetup?: (service: AccountService) => void;
  width?: number;
  height?: number;
}

export interface Store {
  app: App;
  page: Page;
  console: string[];
  /** The choices `save_theme_store` was given, in order. */
  saves(): ThemeData[];
}

/** The service's answer with a list of themes, or with one theme. */
export const listing = (themes: Theme[]): AccountAnswer => ({ body: { data: themes } });
export const detail = (found: Theme | null): AccountAnswer => ({ body: { data: found } });

/** The store window at `route` ("/store"), 1024 × 768, once its page has shown. */
export async function openStore(options: StoreOptions = {}): Promise<Store> {
  const route = options.route ?? '/store';
  const app = await startApp({
    label: 'store',
    route,
    clock: options.clock,
    initScript: options.initScript,
    stores: { 'settings.json': { 'start-at-login': false, ...(options.language ? { language: options.language } : {}) } },
    accountSetup: (service) => {
      service.route('GET', '/api/theme/featured', options.featured ?? listing([]));
      service.route('GET', '/api/theme', options.all ?? listing([]));
      for (const [slug, answer] of Object.entries(options.details ?? {})) service.route('GET', `/api/theme/${slug}`, answer);
      options.accountSetup?.(service);
    },
    setup: async (core) => {
      core.reply('save_theme_store', () => {
        if (options.saveFails !== undefined) throw new Error(options.saveFails);
        return null;
      });
      await options.setup?.(core);
    },
  });
  const page = app.page();
  const lines = consoleLines(page);
  await page.setViewportSize({ width: options.width ?? 1024, height: options.height ?? 768 });
  await mounted(page);
  return {
    app,
    page,
    console: lines,
    saves: () => app.calls({ cmd: 'save_theme_store' }).map((call) => call.args as unknown as ThemeData),
  };
}

export interface Preview {
  /** `data-label` of the view's container: which variant it shows. */
  label: string | null;
  song: string | null;
  artist: string | null;
  cover: string | null;
  /** The container's computed background colour. */
  background: string | null;
  zoom: string | null;
  /** The text of the variables sheet. */
  variables: string;
  ready: boolean;
}

/** What each preview under `scope` shows, in document order. */
export function previews(page: Page, scope = '#app'): Promise<Preview[]> {
  return page.locator(scope).evaluate((root) =>
    [...root.querySelectorAll<HTMLElement>('[data-theme-preview] > div')].map((host) => {
      const shadow = host.shadowRoot;
      const part = (id: string) => shadow?.getElementById(id) ?? null;
      const container = part('container');
      return {
        label: container?.getAttribute('data-label') ?? null,
        song: part('song')?.textContent ?? null,
        artist: part('artist')?.textContent ?? null,
        cover: part('cover')?.getAttribute('src') ?? null,
        background: container ? getComputedStyle(container).backgroundColor : null,
        zoom: container?.style.zoom ?? null,
        variables: [...(shadow?.adoptedStyleSheets[0]?.cssRules ?? [])].map((rule) => rule.cssText).join(' '),
        ready: host.hasAttribute('data-ready'),
      };
    }),
  );
}

/** Resolves once every preview under `scope` has faded in. */
export async function previewsReady(page: Page, scope = '#app'): Promise<Preview[]> {
  await expect.poll(async () => (await previews(page, scope)).every((p) => p.ready)).toBe(true);
  return previews(page, scope);
}

export interface Card {
  name: string;
  colors: string;
  isNew: boolean;
  href: string | null;
}

/** The theme cards under `scope`, in document order. */
export function cards(page: Page, scope: string): Promise<Card[]> {
  return page.locator(scope).evaluate((root) =>
    [...root.querySelectorAll('[data-theme-card]')].map((card) => ({
      name: card.querySelector('footer span')?.textContent?.trim() ?? '',
      colors: card.querySelector('[data-colors]')?.textContent?.trim() ?? '',
      isNew: card.querySelector('[data-new]') !== null,
      href: card.getAttribute('href'),
    })),
  );
}

export const toast = (page: Page, title: string) => page.locator('[data-slot="title"]', { hasText: title });

/**
 * The texts cut off in a scrolling page: wider than their box, or reaching
 * past the window's sides. Slides the carousel keeps out of its view do not count.
 */
export function cutTexts(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('#app *, #teleports *')]
      .filter((el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent?.trim()))
      // Texts kept for screen readers alone are clipped on purpose.
      .filter((el) => el.clientWidth > 1 && el.clientHeight > 1)
      .filter((el) => {
        if (el.closest('[data-slot="viewport"]') !== null) {
          const view = el.closest('[data-slot="viewport"]')!.getBoundingClientRect();
          const box = el.getBoundingClientRect();
          if (box.right <= view.left || box.left >= view.right) return false;
        }
        const box = el.getBoundingClientRect();
        return el.scrollWidth > el.clientWidth + 1 || box.left < 0 || box.right > window.innerWidth;
      })
      .map((el) => `${el.tagName} ${el.textContent?.trim().slice(0, 30)}`),
  );
}
