// What a page test starts: the built pages on a static server, a fake core
// with the program's windows as real pages, and a fake account service.

import { inject } from 'vitest';
import type { BrowserContext, Clock, ConsoleMessage, Page } from 'playwright-core';

import type * as BridgeModule from '../../../src/bridge';
import type { FakeCall } from '../../support/fakeShell';
import { AccountService } from './accountService';
import { browser } from './browser';
import { PageCore } from './pageCore';
import { startStaticServer, type StaticServer } from './staticServer';

declare module 'vitest' {
  export interface ProvidedContext {
    /** The build folder of the pages under test. */
    quavelyUiDist: string;
  }
}

export type Bridge = typeof BridgeModule;

export interface ClockOptions {
  /** The pages' "now" at start; the real time when omitted. */
  time?: number | string | Date;
  /** Whether time stands still until the test moves it (`runFor`, `fastForward`); default true. */
  paused?: boolean;
}

export interface AppOptions {
  /** Route of the first window; default "/". */
  route?: string;
  /** Label of the first window; default "main". */
  label?: string;
  /** What `os.platform()` answers; default "macos", the real target. */
  platform?: string;
  version?: string;
  autostart?: boolean;
  deepLinks?: string[] | null;
  /** Store files as they are on disk before the program starts: path → key → value. */
  stores?: Record<string, Record<string, unknown>>;
  /** Fake timers in every page, installed before the first one loads; paused unless told otherwise. */
  clock?: boolean | ClockOptions;
  /** Runs before the first page loads, to script replies the page asks for at start. */
  setup?: (core: PageCore) => void | Promise<void>;
  /** A script every page runs before its own, after the clock is installed: a probe of the test's. */
  initScript?: string;
  /** Runs before the first page loads, to route what the page asks the account service for at start. */
  accountSetup?: (service: AccountService) => void;
}

export interface CallFilter {
  /** An exact name, or a pattern such as /^window\|/. */
  cmd?: string | RegExp;
  /** The calling window. */
  label?: string;
  /** The window the call is about: its `label` argument, else the caller. */
  window?: string;
}

export interface App {
  readonly core: PageCore;
  readonly account: AccountService;
  readonly context: BrowserContext;
  /** The pages' fake timers; present when started with `clock`. */
  readonly clock: Clock | undefined;
  /** The static server's origin, e.g. "http://127.0.0.1:40123". */
  readonly origin: string;
  /** The page of window `label`; default the first window. */
  page(label?: string): Page;
  /** Opens window `label` at `route` as the core would for a page's `createWindow`. */
  openPage(label: string, route?: string): Promise<Page>;
  /** The calls the pages made, in order. */
  calls(filter?: CallFilter): FakeCall[];
  /** Broadcasts a core event; resolves once every listening page has run its handlers. */
  emit(name: string, payload?: unknown): Promise<void>;
  /** Sends a core event to window `label` only. */
  emitTo(label: string, name: string, payload?: unknown): Promise<void>;
  close(): Promise<void>;
}

interface Owned {
  app: App;
  /** Started inside a test (or its beforeEach), so it ends with that test. */
  perTest: boolean;
}

const open = new Set<Owned>();
let inTest = false;

/** Marks the start and end of a test; apps started inside one are closed after it. */
export function enterTest(): void {
  inTest = true;
}

export async function closeTestApps(): Promise<void> {
  inTest = false;
  await Promise.all([...open].filter((o) => o.perTest).map((o) => o.app.close()));
}

export async function closeAllApps(): Promise<void> {
  await Promise.all([...open].map((o) => o.app.close()));
}

function matches(call: FakeCall, filter: CallFilter): boolean {
  if (filter.label !== undefined && call.label !== filter.label) return false;
  if (filter.window !== undefined) {
    const about = typeof call.args.label === 'string' ? call.args.label : call.label;
    if (about !== filter.window) return false;
  }
  if (filter.cmd === undefined) return true;
  return typeof filter.cmd === 'string' ? call.cmd === filter.cmd : filter.cmd.test(call.cmd);
}

const CLEANUP_STEP_MS = 15_000;

/** Starts the pages with one window open; closed after the test that started it. */
export async function startApp(options: AppOptions = {}): Promise<App> {
  const label = options.label ?? 'main';
  const cleanups: (() => Promise<void>)[] = [];
  // A step that hangs (a page that never reports closed on a loaded machine) must not
  // hold the others: closing the browser context after it ends whatever is left.
  const cleanup = async () => {
    for (const step of cleanups.splice(0).reverse()) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, CLEANUP_STEP_MS)));
      await Promise.race([step().catch(() => {}), late]);
      clearTimeout(timer);
    }
  };
  try {
    const account = await AccountService.start();
    cleanups.push(() => account.close());
    options.accountSetup?.(account);
    const server: StaticServer = await startStaticServer(inject('quavelyUiDist'), { apiHost: account.url });
    cleanups.push(() => server.close());
    const context = await (await browser()).newContext();
    cleanups.push(() => context.close());

    const core = new PageCore(context, server.origin, {
      platform: options.platform ?? 'macos',
      version: options.version ?? '3.5.0',
      autostart: options.autostart,
      deepLinks: options.deepLinks,
    });
    cleanups.push(() => core.shutdown());
    await core.attach();
    for (const [path, entries] of Object.entries(options.stores ?? {})) {
      const { data } = core.store(path);
      for (const [key, value] of Object.entries(entries)) data.set(key, JSON.parse(JSON.stringify(value)));
    }
    let clock: Clock | undefined;
    if (options.clock !== undefined && options.clock !== false) {
      const { time = Date.now(), paused = true } = options.clock === true ? {} : options.clock;
      await context.clock.install({ time });
      // Before any page exists this only goes into the log each page replays, so it never lands in the past.
      if (paused) await context.clock.pauseAt(time);
      clock = context.clock;
    }
    if (options.initScript !== undefined) await context.addInitScript({ content: options.initScript });
    await options.setup?.(core);
    await core.openWindow(label, options.route ?? '/');

    let closed = false;
    const owned: Owned = { app: undefined as unknown as App, perTest: inTest };
    const app: App = {
      core,
      account,
      context,
      clock,
      origin: server.origin,
      page: (name = label) => core.page(name),
      openPage: (name, route = '/') => core.openWindow(name, route),
      calls: (filter = {}) => core.calls.filter((call) => matches(call, filter)),
      emit: async (name, payload = null) => {
        core.emit(name, payload);
        await core.flush();
      },
      emitTo: async (target, name, payload = null) => {
        core.emitTo(target, name, payload);
        await core.flush();
      },
      close: async () => {
        if (closed) return;
        closed = true;
        open.delete(owned);
        await cleanup();
      },
    };
    owned.app = app;
    open.add(owned);
    return app;
  } catch (err) {
    await cleanup();
    throw err;
  }
}

/**
 * Runs `fn` in `page` with one of the page's own entry modules (`url`, e.g.
 * "/assets/bridge.js": the instance the page uses). `fn` is sent as source: it
 * sees only its arguments, and must not call `import()` itself, which Vitest
 * rewrites.
 */
export function inModule<M, R, A = undefined>(
  page: Page,
  url: string,
  fn: (module: M, arg: A) => R | Promise<R>,
  arg?: A,
): Promise<R> {
  // Built from text so that the test files' transform leaves the page's import() alone.
  return page.evaluate(
    ([where, source, value]) =>
      (new Function('where', 'source', 'value', "return import(where).then((m) => (0, eval)('(' + source + ')')(m, value));") as (
        w: string,
        s: string,
        v: unknown,
      ) => Promise<R>)(where, source, value),
    [url, fn.toString(), arg] as const,
  );
}

/** `inModule` with the page's bridge. */
export function inBridge<R, A = undefined>(page: Page, fn: (bridge: Bridge, arg: A) => R | Promise<R>, arg?: A): Promise<R> {
  return inModule(page, '/assets/bridge.js', fn, arg);
}

export interface EventRecord<T = unknown> {
  event: string;
  payload: T;
  target: string;
}

/** Listens to `name` in `page` through its bridge; the returned function reads what arrived so far. */
export async function recordEvents<T = unknown>(page: Page, name: string): Promise<() => Promise<EventRecord<T>[]>> {
  const slot = await inBridge(
    page,
    async (bridge, event) => {
      const w = window as unknown as { __recorded?: EventRecord[][] };
      const seen: EventRecord[] = [];
      (w.__recorded ??= []).push(seen);
      await bridge.listen(event, (e) => seen.push({ event: e.event, payload: e.payload, target: e.target }));
      return w.__recorded.length - 1;
    },
    name,
  );
  return () =>
    page.evaluate((i) => (window as unknown as { __recorded: EventRecord<T>[][] }).__recorded[i]!, slot);
}

/** Every console line of `page`, from now on. */
export function consoleLines(page: Page): string[] {
  const lines: string[] = [];
  page.on('console', (message: ConsoleMessage) => lines.push(message.text()));
  return lines;
}

/** Resolves once the root component of `page` is mounted (after the language set-up). */
export async function mounted(page: Page): Promise<void> {
  await page.locator('#app[data-v-app]').waitFor({ state: 'attached' });
}
