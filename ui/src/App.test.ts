import ui from '@nuxt/ui/vue-plugin';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApp, defineComponent, h, nextTick, type App as VueApp } from 'vue';

import App from './App.vue';
import { barrier, withFakeShell } from '../tests/support/withFakeShell';
import { isBlocked } from './services/updater';
import { seedStores } from '../tests/support/stores';
import { i18n, switchUiLanguage } from './i18n';
import WindowLayout, { type ScrollState } from './layouts/WindowLayout.vue';
import { router } from './router';

const fake = withFakeShell({ platform: 'macos' });

// A page in the `window` layout, to see the root component choose layouts.
router.addRoute({
  path: '/in-window',
  component: defineComponent(() => () => h('p', { class: 'page' }, 'page')),
  meta: { layout: 'window' },
});

// A page that wraps itself in the `window` layout to fill its overlay slot.
let scroll: ScrollState | undefined;
router.addRoute({
  path: '/own-layout',
  component: defineComponent(
    () => () =>
      h(WindowLayout, null, {
        default: () => h('p', { class: 'page' }, 'long page'),
        overlay: (state: ScrollState) => {
          scroll = state;
          return h('span', { class: 'arrows' }, `${state.atTop} ${state.atBottom}`);
        },
      }),
  ),
  meta: { layout: false },
});

let root: HTMLElement;
let app: VueApp | undefined;

// The overlay page's modules are transformed once here, not inside the first test's time limit.
beforeAll(() => import('./pages/IndexPage.vue'), 60_000);

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div><div id="teleports"></div>';
  root = document.getElementById('app')!;
  seedStores(fake().core, { settings: { 'start-at-login': true } });
});

afterEach(async () => {
  app?.unmount();
  app = undefined;
  isBlocked.value = false;
  delete window.quavelyAnalytics;
  await switchUiLanguage('en');
});

async function mountAt(path: string): Promise<void> {
  await router.push(path);
  app = createApp(App).use(router).use(i18n).use(ui);
  app.mount(root);
  await settle();
}

async function settle(): Promise<void> {
  for (let i = 0; i < 3; i++) {
    await barrier();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await nextTick();
  }
}

describe('routes', () => {
  it.each([
    ['/', '#container-app', 'quavelyWaiting for music & theme'],
    ['/settings/nowhere', '.not-found', '404Page not found'],
  ])('%s shows %s', async (path, selector, text) => {
    await mountAt(path);
    expect(root.querySelector(selector)?.textContent).toBe(text);
  });

  it('puts a page in the layout its route names, and the body classes follow', async () => {
    await mountAt('/in-window');
    expect(root.querySelector('header + section .page')?.textContent).toBe('page');
    expect([...document.body.classList].sort()).toEqual(['bg-transparent', 'dark', 'font-sans', 'select-none']);

    await router.push('/');
    await settle();
    expect(root.querySelector('main #container-app')).not.toBeNull();
    expect([...document.body.classList].sort()).toEqual(['bg-transparent', 'dark', 'font-sans']);
  });

  it("labels the library's controls in the UI language", async () => {
    await mountAt('/in-window');
    const close = () => root.querySelector('header button')?.getAttribute('aria-label');
    expect(close()).toBe('Close');
    // Drawn from the icons bundled with the pages, never fetched.
    expect(root.querySelector('header button svg')).not.toBeNull();
    await switchUiLanguage('fr');
    await nextTick();
    expect(close()).toBe('Fermer');
  });

  it('closes the window from the header', async () => {
    fake().core.addWindow('store', '/store');
    window.__QUAVELY_LABEL__ = 'store';
    await mountAt('/in-window');
    root.querySelector<HTMLButtonElement>('header button')!.click();
    await settle();
    expect(fake().core.callsTo('window|close')).toEqual([{ label: 'store' }]);
  });
});

describe('window layout', () => {
  it('gives its overlay slot the scroll state of the page', async () => {
    await mountAt('/own-layout');
    expect(root.querySelector('main')).toBeNull();
    const arrows = () => root.querySelector('.arrows')?.textContent;
    expect(arrows()).toBe('true true');

    // jsdom lays nothing out: give the scroller a page taller than itself.
    const scroller = root.querySelector<HTMLElement>('section > div')!;
    const scrollTo = vi.fn();
    Object.assign(scroller, { scrollTo });
    Object.defineProperty(scroller, 'clientHeight', { value: 400 });
    Object.defineProperty(scroller, 'scrollHeight', { value: 1000 });
    for (const [top, expected] of [
      [0, 'true false'],
      [300, 'false false'],
      [600, 'false true'],
    ] as const) {
      scroller.scrollTop = top;
      scroller.dispatchEvent(new Event('scroll'));
      await nextTick();
      expect(arrows()).toBe(expected);
    }

    scroll!.scrollToTop();
    scroll!.scrollToBottom();
    expect(scrollTo.mock.calls).toEqual([[{ top: 0, behavior: 'smooth' }], [{ top: 1000, behavior: 'smooth' }]]);
  });
});

describe('root component duties', () => {
  it('sends the os and app_version events once per page load', async () => {
    const send = vi.fn();
    window.quavelyAnalytics = send;
    await mountAt('/');
    await router.push('/settings/nowhere');
    await router.push('/');
    await settle();
    expect(send.mock.calls.sort()).toEqual([
      ['app_version', { props: { version: '3.5.0' } }],
      ['os', { props: { os: 'macos' } }],
    ]);
  });

  it('runs the launch-at-login sync', async () => {
    await mountAt('/');
    expect(fake().core.callsTo('autostart|enable')).toHaveLength(1);
  });

  it('does not hold the events back while the launch-at-login sync waits', async () => {
    fake().core.reply('autostart|enable', () => new Promise(() => {}));
    const send = vi.fn();
    window.quavelyAnalytics = send;
    await mountAt('/');
    expect(send.mock.calls.map(([name]) => name).sort()).toEqual(['app_version', 'os']);
  });

  it('covers the page while the update blocks it', async () => {
    await mountAt('/');
    const overlay = () => document.body.textContent?.includes('Update required');
    expect(overlay()).toBe(false);
    isBlocked.value = true;
    await nextTick();
    expect(overlay()).toBe(true);
    isBlocked.value = false;
    await nextTick();
    expect(overlay()).toBe(false);
  });
});
