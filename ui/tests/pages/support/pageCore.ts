// The fake core of page tests: the unit tests' FakeCore (stores, events,
// windows, the call log), with each of its windows a real Playwright page.

import type { BrowserContext, Frame, Page } from 'playwright-core';

import relay from '../../../../config/relay.js?raw';
import {
  FakeCore,
  PROGRAM_COMMANDS,
  type Args,
  type FakeCoreOptions,
  type Reply,
} from '../../support/fakeShell';

const BINDING = '__quavelyFakeCore';

// The program's own relay, run as the program runs it: in the top frame only,
// over a message handler `ipc` whose postMessage answers with the reply's JSON
// text, or rejects with the error text as a JSON string. Here it shares the
// page's world, so the handler is taken away again once the relay holds it.
const RELAY_SCRIPT = `(() => {
  if (window !== window.top) return;
  const core = window.${BINDING};
  core('document');
  const ipc = {
    postMessage: (message) =>
      core('request', message).then((reply) => {
        if (reply.ok) return reply.value;
        throw new Error(JSON.stringify(reply.error));
      }),
  };
  Object.defineProperty(window, 'webkit', { value: { messageHandlers: { ipc } }, configurable: true });
  try {
${relay}
  } finally {
    delete window.webkit;
  }
})();`;

function labelScript(label: string): string {
  return `if (window === window.top) Object.defineProperty(window, '__QUAVELY_LABEL__', { value: ${JSON.stringify(label)}, writable: false, configurable: false });`;
}

/** The page's document was replaced while the delivery ran in it. */
function navigatedAway(err: unknown): boolean {
  return err instanceof Error && /Execution context was destroyed|Cannot find context with specified id/.test(err.message);
}

function deliver([name, payload, target]: [string, unknown, string]): void {
  window.__QUAVELY__?.event(name, payload, target);
}

export interface PageError {
  label: string;
  message: string;
}

function size(args: Args, key: string, fallback: number): number {
  const value = args[key];
  return typeof value === 'number' && Number.isInteger(value) && value > 0 && value <= 10_000 ? value : fallback;
}

export class PageCore extends FakeCore {
  /** Uncaught errors of every page, in order. */
  readonly pageErrors: PageError[] = [];
  private readonly views = new Map<string, Page>();
  private readonly labelOf = new WeakMap<Page, string>();
  private readonly closingPages = new Map<Page, Promise<void>>();
  private readonly deliveries = new Set<Promise<void>>();
  private deliveryError: unknown = null;
  // Event names each window registered, so a new document starts with none.
  private readonly listened = new Map<string, Set<string>>();
  private shuttingDown = false;

  constructor(
    private readonly context: BrowserContext,
    /** The static server's origin, e.g. "http://127.0.0.1:41234". */
    readonly origin: string,
    options: Omit<FakeCoreOptions, 'windows'> = {},
  ) {
    super({ ...options, windows: [] });
    this.eventsDelivered = () => this.flush();
    for (const cmd of PROGRAM_COMMANDS.keys()) {
      this.reply(cmd, () => {
        throw new Error(`no reply scripted for \`${cmd}\` in this test (script one with core.reply('${cmd}', ...))`);
      });
    }
    this.reply('webview|create_webview_window', async (args) => {
      const label = args.label;
      const url = args.url;
      if (typeof label !== 'string' || label === '') throw new Error('a window label is required');
      if (typeof url !== 'string') throw new Error('`url` must be a string');
      await this.openWindow(label, url, args);
      return null;
    });
  }

  /** Installs the fake transport in every page of the context; once, before any page opens. */
  async attach(): Promise<void> {
    await this.context.exposeBinding(BINDING, ({ page, frame }, kind: unknown, message: unknown) =>
      this.fromPage(page, frame, kind, message),
    );
    await this.context.addInitScript({ content: RELAY_SCRIPT });
  }

  /** The page of window `label`; throws when there is none. */
  page(label: string): Page {
    const page = this.views.get(label);
    if (page === undefined) {
      throw new Error(`no page for window \`${label}\` (open: ${[...this.views.keys()].join(', ') || 'none'})`);
    }
    return page;
  }

  /** Labels of the windows that have a page, in opening order. */
  openLabels(): string[] {
    return [...this.views.keys()];
  }

  /**
   * Opens window `label` at `route` of the pages, as `webview|create_webview_window`
   * does; resolves once the page has loaded.
   */
  async openWindow(label: string, route: string, options: Args = {}): Promise<Page> {
    if (this.windows.has(label)) throw new Error(`a window labelled \`${label}\` already exists`);
    const url = this.routeUrl(route);
    this.addWindow(label, route, options);
    try {
      const page = await this.context.newPage();
      this.views.set(label, page);
      this.labelOf.set(page, label);
      page.on('pageerror', (error) => this.pageErrors.push({ label, message: error.message }));
      page.on('close', () => {
        // Closed from outside the core (a test, a crash): the window is gone too.
        if (this.views.get(label) !== page) return;
        this.views.delete(label);
        if (!this.shuttingDown) this.destroyWindow(label);
      });
      this.connect(label, (name, payload, target) => {
        this.track(page, page.evaluate(deliver, [name, payload, target] as [string, unknown, string]));
      });
      await page.setViewportSize({ width: size(options, 'width', 800), height: size(options, 'height', 600) });
      await page.addInitScript({ content: labelScript(label) });
      await page.goto(url);
      return page;
    } catch (err) {
      this.destroyWindow(label);
      throw new Error(`window \`${label}\` could not load ${route}: ${(err as Error).message}`, { cause: err });
    }
  }

  override destroyWindow(label: string): void {
    if (!this.windows.has(label)) return;
    super.destroyWindow(label);
    this.listened.delete(label);
    const page = this.views.get(label);
    if (page === undefined) return;
    this.views.delete(label);
    const closed = page.close().catch(() => {});
    this.closingPages.set(page, closed);
    void closed.then(() => this.closingPages.delete(page));
  }

  override pageListen(label: string, name: string): void {
    super.pageListen(label, name);
    const names = this.listened.get(label) ?? new Set<string>();
    names.add(name);
    this.listened.set(label, names);
  }

  /** Resolves once every event sent so far has run in its page; rejects if a delivery failed. */
  async flush(): Promise<void> {
    while (this.deliveries.size > 0) await Promise.all([...this.deliveries]);
    const error = this.deliveryError;
    this.deliveryError = null;
    if (error !== null) throw error;
  }

  /** Closes every page; the windows go without telling each other. */
  async shutdown(): Promise<void> {
    this.shuttingDown = true;
    await Promise.all([...this.views.values()].map((page) => page.close().catch(() => {})));
    await Promise.all([...this.closingPages.values()]);
  }

  private routeUrl(route: string): string {
    // "//host" and "/\host" are routes only in appearance: resolved, they leave the origin.
    const url = route.startsWith('/') ? new URL(route, this.origin) : null;
    if (url === null || url.origin !== this.origin) throw new Error(`a window's url must be a route: ${route}`);
    return url.href;
  }

  private track(page: Page, delivery: Promise<void>): void {
    const tracked = delivery.then(
      () => {},
      (err: unknown) => {
        // A page that went away meanwhile, or is navigating away (a reload), just
        // misses the event, as a page of the real shell does.
        if (page.isClosed() || navigatedAway(err)) return;
        if (this.deliveryError === null) this.deliveryError = err;
      },
    );
    this.deliveries.add(tracked);
    void tracked.finally(() => this.deliveries.delete(tracked));
  }

  private async fromPage(page: Page, frame: Frame, kind: unknown, message: unknown): Promise<Reply | null> {
    const label = this.labelOf.get(page);
    if (label === undefined || this.views.get(label) !== page) {
      return { ok: false, error: 'this page is not a window of the program' };
    }
    if (frame !== page.mainFrame()) return { ok: false, error: 'only the main frame may call the shell' };
    if (kind === 'document') {
      for (const name of this.listened.get(label) ?? []) {
        while (this.listenCount(label, name) > 0) this.pageUnlisten(label, name);
      }
      this.listened.delete(label);
      return null;
    }
    if (typeof message !== 'string') return { ok: false, error: 'invalid message: not a text' };
    const reply = await this.handle(label, message);
    // Windows this call closed are gone before it is answered; its own page cannot hear the answer anyway.
    const closing = [...this.closingPages].filter(([closed]) => closed !== page).map(([, done]) => done);
    await Promise.all(closing);
    return reply;
  }
}
