import ui from '@nuxt/ui/vue-plugin';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApp, defineComponent, h, nextTick, type App as VueApp } from 'vue';

import App from '../../App.vue';
import { barrier, withFakeShell } from '../../../tests/support/withFakeShell';
import type { SettingsSlotProps } from '../../layouts/SettingsLayout.vue';
import { i18n } from '../../i18n';
import { router } from '../../router';
import SettingsPage from './SettingsPage.vue';

withFakeShell({ platform: 'linux' });

const shownState = ({ user, userStatus }: SettingsSlotProps) => `${userStatus} ${user?.name ?? '-'}`;

// A settings page as the pages of the settings window will be written.
router.addRoute({
  path: '/settings/probe',
  component: defineComponent(
    () => () =>
      h(
        SettingsPage,
        { title: 'Global settings', description: 'How the widget behaves', class: 'probe-column' },
        {
          alert: (props: SettingsSlotProps) => h('p', { class: 'alert' }, shownState(props)),
          default: (props: SettingsSlotProps) => h('p', { class: 'body' }, shownState(props)),
        },
      ),
  ),
  meta: { layout: false },
});

let app: VueApp | undefined;

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div><div id="teleports"></div>';
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(JSON.stringify({ data: { name: 'Mira Vale' } }), { headers: { 'content-type': 'application/json' } })),
  );
});

afterEach(() => {
  app?.unmount();
  app = undefined;
  vi.unstubAllGlobals();
});

async function settle(): Promise<void> {
  for (let i = 0; i < 4; i++) {
    await barrier();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await nextTick();
  }
}

describe('SettingsPage', () => {
  it('draws the frame around a column of the alert, the header and the page, each given the user', async () => {
    await router.push('/settings/probe');
    app = createApp(App).use(router).use(i18n).use(ui);
    app.mount('#app');
    await settle();

    const column = document.querySelector('.probe-column')!;
    expect(column.closest('aside')).toBeNull();
    expect(document.querySelector('aside nav')).not.toBeNull();
    expect(column.classList).toContain('p-4');
    const part = (el: Element) =>
      el.matches('.alert') ? 'alert' : el.matches('.body') ? 'page' : el.querySelector('h1') ? 'header' : el.tagName;
    expect([...column.children].map(part)).toEqual(['alert', 'header', 'page']);
    const header = column.children[1]!;
    expect(header.querySelector('h1')?.textContent).toBe('Global settings');
    expect(header.querySelector('h1 + p')?.textContent?.trim()).toBe('How the widget behaves');
    expect(header.lastElementChild?.outerHTML).toMatch(/separator/);
    expect(column.querySelector('.alert')?.textContent).toBe('success Mira Vale');
    expect(column.querySelector('.body')?.textContent).toBe('success Mira Vale');
  });
});
