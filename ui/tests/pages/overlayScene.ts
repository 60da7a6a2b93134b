// The overlay page's surroundings for its page tests: the core's replies for
// the widget's commands, the applied theme, the account service's theme, and
// a few readers of what the page shows.

import type { Page } from 'playwright-core';
import { expect } from 'vitest';

import type { FakeCall } from '../support/fakeShell';
import type { AccountRoute } from './support/accountService';
import { startApp, type App, type AppOptions } from './support/app';
import type { PageCore } from './support/pageCore';

export const SETTINGS = 'settings.json';
export const PROVIDER = 'provider.json';

export interface ThemeData {
  themeSlug: string | null;
  themeVariantId: string | null;
  view: string | null;
}


export const NOW = Date.parse('2030-05-10T12:00:00.000Z');

export { trackEvent as track } from '../support/tracks';

/** A theme view with every element of the contract, laid out at fixed sizes. */
export const FULL_VIEW = `
<style>
  #container { display: flex; gap: 8px; width: 360px; height: 140px; box-sizing: border-box; padding: 10px;
    background: #1c1917; color: #fafaf9; font: 13px/1.4 sans-serif; }
  #cover { width: 100px; height: 100px; }
  #footer { display: flex; flex-direction: column; width: 230px; }
  #track { width: 200px; overflow: hidden; white-space: nowrap; }
  #song { display: inline-block; }
  #visualizer { display: flex; height: 20px; gap: 1px; }
  [data-visualizer-bar] { flex: 1; height: calc(var(--level, 0) * 100%); background: orange; }
  #progress-bar { height: 4px; background: #444; }
</style>
<div id="container">
  <img id="cover" alt="" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">
  <div id="footer">
    <div id="track"><span id="song">Theme title</span></div>
    <span id="artist">Theme artist</span>
    <div id="visualizer">${'<span data-visualizer-bar></span>'.repeat(24)}</div>
    <div id="progress-bar"></div>
    <span id="progress-position">9:99</span><span id="progress-duration">9:99</span>
    <button id="prev">prev</button><button id="play">play</button><button id="pause">pause</button><button id="next">next</button>
  </div>
</div>`;

export interface OverlayOptions extends Omit<AppOptions, 'route' | 'label' | 'stores'> {
  /** The theme choice the core holds; by default a theme whose view the account service gives as `view`. */
  stored?: ThemeData;
  /** The view the account service lists for the stored variant; FULL_VIEW by default. */
  view?: string;
  settings?: Record<string, unknown>;
  /** Seed a catalogue seen and checked just now (no request); default true. */
  seenCatalog?: boolean;
  provider?: Record<string, unknown>;
  /** The reply to `start_audio_capture`; "synthetic" by default. */
  capture?: string;
  /** More answers of the account service, by "METHOD /path", in place before the page asks. */
  account?: Record<string, AccountRoute>;
}

export interface Overlay {
  app: App;
  page: Page;
  core: PageCore;
  /** The theme choice the core holds now. */
  theme: ThemeData;
  /** Shell calls of the page whose name matches, as "cmd" or "cmd {args}". */
  calls(pattern: RegExp): string[];
}

function describeCall(call: FakeCall): string {
  return Object.keys(call.args).length === 0 ? call.cmd : `${call.cmd} ${JSON.stringify(call.args)}`;
}

/** The widget's commands as the core answers them, and the theme choice the core keeps. */
export function scriptCore(
  core: PageCore,
  overlay: { theme: ThemeData },
  captureReply: string,
  ready: Promise<void> = Promise.resolve(),
): void {
  core
    .reply('init_music', { value: 'Task started.' })
    .reply('stop_music', { value: 'Task stopped.' })
    .reply('pause_native_providers', { value: null })
    .reply('start_audio_capture', { value: captureReply })
    .reply('stop_audio_capture', { value: null })
    .reply('previous_music', { value: null })
    .reply('next_music', { value: null })
    .reply('play_music', { value: null })
    .reply('pause_music', { value: null })
    .reply('get_theme_store', async () => {
      await ready;
      return overlay.theme;
    })
    .reply('save_theme_store', (args, { core: c }) => {
      const next = { themeSlug: args.themeSlug, themeVariantId: args.themeVariantId, view: args.view } as ThemeData;
      if (JSON.stringify(next) === JSON.stringify(overlay.theme)) return null;
      overlay.theme = next;
      c.emit('theme-store-changed', next);
      return null;
    });
}

/** The overlay at `/` in the window `main`, its theme in place (unless told otherwise) and its start-up done. */
export async function startOverlay(options: OverlayOptions = {}): Promise<Overlay> {
  const overlay = {
    theme: options.stored ?? { themeSlug: 'minimalist', themeVariantId: 'v1', view: '<p>older copy</p>' },
  } as Overlay;
  // The page asks for its theme as it loads: held back until the account service knows it.
  let routed!: () => void;
  const ready = new Promise<void>((resolve) => (routed = resolve));
  const app = await startApp({
    ...options,
    clock: options.clock ?? { time: NOW },
    stores: {
      // A catalogue checked just now: no request unless a test wants one.
      [SETTINGS]: {
        ...(options.seenCatalog === false
          ? {}
          : { 'theme-catalog-last-fetch': '2030-05-01T00:00:00.000Z', 'theme-catalog-checked-at': new Date(NOW).toISOString() }),
        ...options.settings,
      },
      [PROVIDER]: options.provider ?? {},
    },
    setup: async (core) => {
      scriptCore(core, overlay, options.capture ?? 'synthetic', ready);
      await options.setup?.(core);
    },
  });
  const slug = overlay.theme.themeSlug;
  if (slug !== null && options.view !== undefined) {
    app.account.route('GET', `/api/theme/${slug}`, {
      body: { data: { id: 1, slug, name: slug, variants: [{ id: overlay.theme.themeVariantId, view: options.view }] } },
    });
  }
  for (const [route, answer] of Object.entries(options.account ?? {})) {
    const [method, path] = route.split(' ') as [string, string];
    app.account.route(method, path, answer);
  }
  routed();
  Object.assign(overlay, {
    app,
    page: app.page('main'),
    core: app.core,
    calls: (pattern: RegExp) => app.calls({ label: 'main' }).filter((c) => pattern.test(c.cmd)).map(describeCall),
  });
  return overlay;
}

/** Starts the overlay showing `view` (FULL_VIEW by default), refreshed from the account service. */
export async function showingView(options: OverlayOptions = {}): Promise<Overlay> {
  const view = options.view ?? FULL_VIEW;
  const overlay = await startOverlay({ ...options, view });
  await overlay.page.locator('[data-theme-view]').waitFor({ state: 'attached' });
  await waitForStart(overlay);
  return overlay;
}

/** Resolves once the page's start-up has run its last step, the wizard check. */
export async function waitForStart(overlay: Overlay): Promise<void> {
  // The provider is read once by the polling at start and once by the wizard check.
  const { rid } = overlay.core.store(PROVIDER);
  const reads = () =>
    overlay.app.calls({ cmd: 'store|get', label: 'main' }).filter((c) => c.args.rid === rid && c.args.key === 'provider');
  await expect.poll(() => reads().length).toBeGreaterThanOrEqual(2);
}

/** Stores the account's token in the vault file, as a sign-in would have. */
export function signIn(core: PageCore, token = 'token-1'): void {
  core.vaultFiles.set(`${core.appDataDir}/vault.hold`, {
    password: 'mortfen-hatch',
    clients: new Map([['quavely-client', new Map([['auth_token', [...new TextEncoder().encode(token)]]])]]),
  });
}

/** Moves the page's fake clock on, running the animation frames in between. */
export async function run(overlay: Overlay, ms: number): Promise<void> {
  await overlay.app.clock!.runFor(ms);
}

/** The text, inline style and CSS variables of the elements the driver writes. */
export function shown(page: Page) {
  return page.evaluate(() => {
    const el = (id: string) => document.getElementById(id);
    return {
      song: el('song')?.textContent,
      artist: el('artist')?.textContent,
      cover: el('cover')?.getAttribute('src'),
      play: el('play')?.style.display,
      pause: el('pause')?.style.display,
      progress: el('progress-bar')?.style.getPropertyValue('--progress'),
      barDisplay: el('progress-bar')?.style.display,
      position: el('progress-position')?.textContent,
      duration: el('progress-duration')?.textContent,
      timeDisplay: [el('progress-position')?.style.display, el('progress-duration')?.style.display],
      visualizerDisplay: el('visualizer')?.style.display,
      levels: [...document.querySelectorAll<HTMLElement>('#visualizer [data-visualizer-bar]')].map((b) =>
        b.style.getPropertyValue('--level'),
      ),
    };
  });
}
