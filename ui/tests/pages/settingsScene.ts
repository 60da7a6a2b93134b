// The settings pages' content components for their page tests: each shown on
// its own in the settings window, through the page's own router, with the
// stores as the test seeds them and readers of what the page wrote.

import type { ConsoleMessage, Page } from 'playwright-core';
import { expect } from 'vitest';
import type { Router } from 'vue-router';

import type * as SettingsModule from '../../src/components/settings';
import type { FakeCall } from '../support/fakeShell';
import { inBridge, inModule, startApp, type App, type AppOptions } from './support/app';
import { textsIn } from './support/texts';

export const SETTINGS = 'settings.json';

type Settings = typeof SettingsModule;
export type ContentName =
  | 'SettingsApplication'
  | 'SettingsDataReset'
  | 'SettingsFaq'
  | 'SettingsProvider'
  | 'SettingsVisualizerPermission';

export interface ContentOptions extends Pick<AppOptions, 'platform' | 'setup' | 'clock'> {
  /** `settings.json` before the start (an undefined value: key absent); `start-at-login` is false unless given. */
  settings?: Record<string, unknown>;
  /** Other store files before the start: path → key → value. */
  stores?: Record<string, Record<string, unknown>>;
  props?: Record<string, unknown>;
}

export interface Shown {
  app: App;
  page: Page;
  /** Console lines of the page from the start. */
  console: string[];
  /** The page's calls since the component was shown. */
  callsSince(): FakeCall[];
  /** Store writes and launch-at-login changes since the component was shown, as "set key=value", "save", "autostart|enable". */
  writes(): string[];
}

/** `inModule` with the page's own settings content ("/assets/settings.js"). */
export function inSettings<R, A = undefined>(page: Page, fn: (settings: Settings, arg: A) => R | Promise<R>, arg?: A): Promise<R> {
  return inModule(page, '/assets/settings.js', fn, arg);
}

export function describeWrite(call: FakeCall): string {
  if (call.cmd === 'store|set') return `set ${String(call.args.key)}=${JSON.stringify(call.args.value)}`;
  if (call.cmd === 'store|save') return 'save';
  if (call.cmd === 'store|delete') return `delete ${String(call.args.key)}`;
  return call.cmd;
}

const present = (entries: Record<string, unknown>) =>
  Object.fromEntries(Object.entries(entries).filter(([, value]) => value !== undefined));

const WRITES = /^(store\|(set|save|delete)|autostart\|(enable|disable))$/;

/** Routes the page's router to `name` alone, with `props`. */
async function mount(page: Page, name: ContentName, props: Record<string, unknown>): Promise<void> {
  await inSettings(
    page,
    async (settings, arg) => {
      const root = document.getElementById('app') as unknown as {
        __vue_app__: { config: { globalProperties: { $router: Router } } };
      };
      const router = root.__vue_app__.config.globalProperties.$router;
      router.addRoute({ path: '/content-under-test', component: settings[arg.name], props: arg.props });
      await router.push('/content-under-test');
    },
    { name, props },
  );
}

/** Starts the settings window on an empty route, lets its start settle, then shows `name`. */
export async function showContent(name: ContentName, options: ContentOptions = {}): Promise<Shown> {
  const platform = options.platform ?? 'macos';
  const app = await startApp({
    label: 'settings',
    // No page here: only the component under test reads the stores.
    route: '/no-page-here',
    platform,
    stores: { ...options.stores, [SETTINGS]: present({ 'start-at-login': false, ...options.settings }) },
    setup: options.setup,
    clock: options.clock,
  });
  const page = app.page();
  const lines: string[] = [];
  page.on('console', (message: ConsoleMessage) => lines.push(message.text()));
  await page.locator('#app[data-v-app]').waitFor({ state: 'attached' });
  // The root component's launch-at-login sync (macOS) has had its say before anything is counted.
  if (platform === 'macos') await expect.poll(() => app.calls({ cmd: /^autostart\|/ }).length).toBe(1);
  const from = app.core.calls.length;
  await mount(page, name, options.props ?? {});
  const callsSince = () => app.core.calls.slice(from);
  return {
    app,
    page,
    console: lines,
    callsSince,
    writes: () => callsSince().filter((call) => WRITES.test(call.cmd)).map(describeWrite),
  };
}

/** Answered once the page has had every answer to what it asked before. */
export async function settled(page: Page): Promise<void> {
  await inBridge(page, (b) => b.app.getName());
}

/** The labels of the page's controls, top to bottom. */
export function controlLabels(page: Page): Promise<string[]> {
  return page.locator('main label').allInnerTexts();
}

/** The trimmed texts of a settings page's column (its title, description and content), in document order. */
export function contentTexts(page: Page): Promise<string[]> {
  return textsIn(page.locator('h1').locator('xpath=../..'));
}

/** The elements cut off: a text wider than its box, or a box past the window's sides or bottom. */
export function cutOff(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll('#app *')]
      .filter((el) => {
        if (!(el instanceof HTMLElement) || el.clientWidth === 0) return false;
        const box = el.getBoundingClientRect();
        return el.scrollWidth > el.clientWidth + 1 || box.left < 0 || box.right > window.innerWidth || box.bottom > window.innerHeight;
      })
      .map((el) => `${el.tagName} ${el.textContent?.trim().slice(0, 30)}`),
  );
}

/** Goes to `path` through the window's own router. */
export async function goTo(page: Page, path: string): Promise<void> {
  await page.evaluate(async (to) => {
    const root = document.getElementById('app') as unknown as {
      __vue_app__: { config: { globalProperties: { $router: Router } } };
    };
    await root.__vue_app__.config.globalProperties.$router.push(to);
  }, path);
  await expect.poll(() => page.evaluate(() => location.pathname)).toBe(path);
}
